# The console version of ${PROGRAM} (zuzev-cli, orvexupdate-cli): beside the window program,
# where it finds the same image, linked from the BINDIR under its command (the window
# program's command with "-cli"), with a manual page. Included by packaging/CMakeLists.txt for
# each program.
string(TOLOWER "${PROGRAM}-cli" console_target)
if(TARGET ${console_target})
  set(CONSOLE ${UPDATER_${PROGRAM}_CONSOLE_COMMAND})
  install(TARGETS ${console_target} RUNTIME DESTINATION ${program_dir}
    COMPONENT ${UPDATER_COMPONENT})
  file(RELATIVE_PATH target ${CMAKE_INSTALL_FULL_BINDIR} ${full_program_dir}/${console_target})
  file(CREATE_LINK ${target} ${CMAKE_CURRENT_BINARY_DIR}/links/${CONSOLE} SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/links/${CONSOLE} DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${UPDATER_COMPONENT})

  updater_roff(${CONSOLE} CONSOLE_ROFF)
  string(TOUPPER ${CONSOLE} CONSOLE_TITLE)
  updater_roff(${CONSOLE_TITLE} CONSOLE_TITLE)
  if(PROGRAM STREQUAL "Zuzev")
    set(CONSOLE_LOAD_NAME ", load")
    set(CONSOLE_LOAD_SYNOPSIS ".br\n.B ${CONSOLE_ROFF} load\n.RB [ \\-\\-image\n.IR FILE ]\n.RB [ \\-\\-serial\n.I S\n|\n.B \\-\\-path\n.IR P ]\n.RB [ \\-\\-timeout\n.IR SECONDS ]\n.RB [ \\-\\-wait\\fR[=\\fISECONDS\\fR]]\n.RB [ \\-\\-no\\-verify ]\n.RB [ \\-q \" | \" \\-v ]\n.RB [ \\-\\-json ]\n")
    set(CONSOLE_LOAD_TEXT ".TP\n.B load\nStreams the image to a device that is already in its bootloader, as\n\\(lq2. Load Firmware\\(rq does; it finishes an update that was cut short.\n")
    set(CONSOLE_ATTEMPTS_SYNOPSIS "")
    set(CONSOLE_ATTEMPTS_TEXT "")
    set(CONSOLE_RETRY_TEXT ", in one attempt")
    set(CONSOLE_FINISH "${CONSOLE_ROFF} load")
    set(CONSOLE_EXIT_ATTEMPTS "")
  else()
    set(CONSOLE_LOAD_NAME "")
    set(CONSOLE_LOAD_SYNOPSIS "")
    set(CONSOLE_LOAD_TEXT "")
    set(CONSOLE_ATTEMPTS_SYNOPSIS ".RB [ \\-\\-attempts\n.IR N ]\n")
    set(CONSOLE_ATTEMPTS_TEXT ".TP\n.BI \\-\\-attempts \" N\"\nTransfer attempts before giving up (exit 5), each from the first record; default 10,\n0 for no limit.\n")
    set(CONSOLE_RETRY_TEXT ", repeated as the window repeats a failed attempt")
    set(CONSOLE_FINISH "${CONSOLE_ROFF} update")
    set(CONSOLE_EXIT_ATTEMPTS ".TP\n.B 5\nevery attempt allowed failed\n")
  endif()
  set(CONSOLE_NAME ${CONSOLE})
  # Its bash completion, where bash-completion loads it when the command is first completed.
  string(MAKE_C_IDENTIFIER "${CONSOLE_NAME}" CONSOLE_FUNCTION)
  set(completion ${CMAKE_CURRENT_BINARY_DIR}/completions/${CONSOLE_NAME})
  configure_file(${linux_dir}/console.bash-completion.in ${completion} @ONLY)
  updater_fix_mtime(${completion})
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    COMPONENT ${UPDATER_COMPONENT})
  set(CONSOLE ${CONSOLE_ROFF})
  configure_file(${linux_dir}/console.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${CONSOLE_NAME}.1 @ONLY)
  updater_gzip(${CMAKE_CURRENT_BINARY_DIR}/man/${CONSOLE_NAME}.1
    ${CMAKE_CURRENT_BINARY_DIR}/man/${CONSOLE_NAME}.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${CONSOLE_NAME}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${UPDATER_COMPONENT})
endif()
