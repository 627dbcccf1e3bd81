# Builds the interface (ui/) into OUT_DIR for embedding, so the source tree's own ui/dist is left
# alone. Installs the exact packages first when node_modules is missing or package-lock.json
# changed since the last install.
#   cmake -DUI_DIR=... -DOUT_DIR=... -DNPM=... [-DSCRIPT=build:channel] -P build_interface.cmake
# SCRIPT is the package script that builds (the page by default).
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT SCRIPT)
  set(SCRIPT build)
endif()
execute_process(COMMAND "${NPM}" run ${SCRIPT} -- --outDir "${OUT_DIR}" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
