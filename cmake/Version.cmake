# The project's version, project(... VERSION), is the one version of everything built: the
# .deb, the zips' names, the Windows exes' version blocks and manifests. Windows wants four
# numbers: UPDATER_VERSION_QUAD is the version padded with zeros, like 1.0.0.0.
set(UPDATER_VERSION_QUAD ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
  ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(TRANSFORM UPDATER_VERSION_QUAD REPLACE "^$" "0")
list(JOIN UPDATER_VERSION_QUAD "." UPDATER_VERSION_QUAD)
