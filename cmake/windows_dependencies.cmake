# The libraries of the Windows build, from the sources scripts/prepare-windows-sources.sh
# prepared out of Debian's source packages.
set(TINDLEMARSH_WINDOWS_SOURCES "${CMAKE_BINARY_DIR}/third-party" CACHE PATH
  "Folder of the prepared Windows dependency sources")
if(NOT EXISTS "${TINDLEMARSH_WINDOWS_SOURCES}/.prepared")
  message(FATAL_ERROR
    "The Windows dependency sources are missing: run scripts/prepare-windows-sources.sh")
endif()
enable_language(C)

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${TINDLEMARSH_WINDOWS_SOURCES}/include")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
add_library(tl_expected INTERFACE)
target_include_directories(tl_expected SYSTEM INTERFACE "${TINDLEMARSH_WINDOWS_SOURCES}/include")
add_library(tl::expected ALIAS tl_expected)

# The targets carry the names the Linux build's pkg-config imports have.
add_library(sqlite3 STATIC "${TINDLEMARSH_WINDOWS_SOURCES}/sqlite/sqlite3.c")
target_include_directories(sqlite3 SYSTEM PUBLIC "${TINDLEMARSH_WINDOWS_SOURCES}/sqlite")
target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_SECURE_DELETE
  SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(sqlite3 PRIVATE -w)
add_library(PkgConfig::SQLITE3 ALIAS sqlite3)

# libsodium: base64, wiping memory, and what minisign signatures need (Ed25519 verification,
# SHA-512 under it, BLAKE2b), with the random source its helpers use. sodium_init() is not
# part of it: none of these needs it.
set(sodium "${TINDLEMARSH_WINDOWS_SOURCES}/libsodium")
add_library(sodium STATIC
  ${PROJECT_SOURCE_DIR}/cmake/libsodium_subset.c
  ${sodium}/sodium/codecs.c
  ${sodium}/sodium/runtime.c
  ${sodium}/sodium/utils.c
  ${sodium}/randombytes/randombytes.c
  ${sodium}/randombytes/sysrandom/randombytes_sysrandom.c
  ${sodium}/crypto_stream/chacha20/stream_chacha20.c
  ${sodium}/crypto_stream/chacha20/ref/chacha20_ref.c
  ${sodium}/crypto_verify/sodium/verify.c
  ${sodium}/crypto_hash/sha512/cp/hash_sha512_cp.c
  ${sodium}/crypto_generichash/crypto_generichash.c
  ${sodium}/crypto_generichash/blake2b/generichash_blake2.c
  ${sodium}/crypto_generichash/blake2b/ref/blake2b-compress-ref.c
  ${sodium}/crypto_generichash/blake2b/ref/blake2b-ref.c
  ${sodium}/crypto_generichash/blake2b/ref/generichash_blake2b.c
  ${sodium}/crypto_core/ed25519/ref10/ed25519_ref10.c
  ${sodium}/crypto_sign/crypto_sign.c
  ${sodium}/crypto_sign/ed25519/sign_ed25519.c
  ${sodium}/crypto_sign/ed25519/ref10/open.c
  ${sodium}/crypto_sign/ed25519/ref10/keypair.c
  ${sodium}/crypto_sign/ed25519/ref10/sign.c
)
target_include_directories(sodium SYSTEM PUBLIC "${sodium}/include")
target_include_directories(sodium PRIVATE "${sodium}/include/sodium")
target_compile_definitions(sodium PUBLIC SODIUM_STATIC PRIVATE CONFIGURED=1 HAVE_WEAK_SYMBOLS=0)
target_compile_options(sodium PRIVATE -w)
target_link_libraries(sodium PRIVATE advapi32)
add_library(PkgConfig::SODIUM ALIAS sodium)

if(TINDLEMARSH_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # GoogleTest from its Debian source package; it defines the GTest:: names itself.
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()

# The system web view's SDK, restored from NuGet by scripts/prepare-webview2-sdk.sh: its header,
# used as it is (a system include, so its own warnings never fail the build, with the shims
# mingw needs to compile it), and its loader, linked straight from the DLL (GNU ld takes a DLL as
# its own import library) and shipped beside the program that uses it.
set(TINDLEMARSH_WEBVIEW2_SDK "${TINDLEMARSH_WINDOWS_SOURCES}/webview2/sdk")
if(NOT EXISTS "${TINDLEMARSH_WEBVIEW2_SDK}/build/native/include/WebView2.h")
  message(FATAL_ERROR "The WebView2 SDK is missing: run scripts/prepare-windows-sources.sh")
endif()
set(TINDLEMARSH_WEBVIEW2_LOADER_DLL "${TINDLEMARSH_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll"
  CACHE INTERNAL "the WebView2 loader, to ship beside the program that links it")

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE
  "${TINDLEMARSH_WEBVIEW2_SDK}/build/native/include" "${PROJECT_SOURCE_DIR}/cmake/mingw-shims")

add_library(webview2_loader SHARED IMPORTED)
set_target_properties(webview2_loader PROPERTIES
  IMPORTED_LOCATION "${TINDLEMARSH_WEBVIEW2_LOADER_DLL}"
  IMPORTED_IMPLIB "${TINDLEMARSH_WEBVIEW2_LOADER_DLL}")
target_link_libraries(webview2_loader INTERFACE webview2_sdk)

# Links TARGET against the WebView2 loader and puts the loader beside it after each build.
function(tindlemarsh_link_webview2_loader target)
  target_link_libraries(${target} PRIVATE webview2_loader)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:webview2_loader>
            $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
