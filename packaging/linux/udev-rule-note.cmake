# Runs at installation, after the udev rule: says where the rule went when udev does not read
# rules there. UPDATER_UDEV_RULE is the rule's destination, relative to the prefix or absolute.
set(rule "${UPDATER_UDEV_RULE}")
if(NOT IS_ABSOLUTE "${rule}")
  set(rule "${CMAKE_INSTALL_PREFIX}/${rule}")
endif()
cmake_path(NORMAL_PATH rule)
cmake_path(GET rule PARENT_PATH folder)
if(NOT folder MATCHES "^(/usr)?/lib/udev/rules\\.d$|^/etc/udev/rules\\.d$")
  message(STATUS "The udev rule went to ${rule}, where udev does not read it, so the devices "
    "stay root-only. To give them to the user at the desktop:\n"
    "  sudo install -m 644 ${rule} /etc/udev/rules.d/ && sudo udevadm control --reload\n"
    "  then unplug the device and plug it in again "
    "(or install with the prefix /usr, or configure with -DUPDATER_UDEV_RULES_DIR=/etc/udev/rules.d)")
endif()
