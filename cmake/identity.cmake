# The program's names, read from the one place the program itself takes them from: sets
# kProductName, kApplicationId, kPackageName and kCompanyName in the caller's scope.
macro(tindlemarsh_read_identity)
  file(READ ${PROJECT_SOURCE_DIR}/platform/identity.h identity_header)
  foreach(name ProductName ApplicationId PackageName CompanyName)
    if(NOT identity_header MATCHES "k${name} = \"([^\"]+)\"")
      message(FATAL_ERROR "platform/identity.h names no k${name}")
    endif()
    set(k${name} "${CMAKE_MATCH_1}")
  endforeach()
endmacro()
