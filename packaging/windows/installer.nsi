; The per-user Windows installer: puts the program under the user's local application folder
; without administrator rights, adds a Start menu entry and an entry among the user's installed
; programs, and never touches the worker's data (the queue, the record, the credentials), which
; live in a folder of their own. It asks no questions: run plainly it shows its progress and
; closes itself (the passive form the updater starts); /S runs it without a window;
; /RELAUNCH starts the program when it is done; /HANDOVER=PID is how the program's updater
; starts it (see the install section).
;
;   makensis -DVERSION=1.2.3 -DPROGRAM_FILE=PATH -DPROGRAM_NAME=NAME.exe
;            -DCONSOLE_FILE=PATH [-DLOADER_FILE=PATH] -DPRODUCT_NAME=... -DAPPLICATION_ID=...
;            -DOUTFILE=PATH installer.nsi
;
; PROGRAM_FILE is the program the Start menu starts, installed as PROGRAM_NAME: the window;
; CONSOLE_FILE the command console, installed beside it for administrators when it is another
; program; LOADER_FILE the web view's loader (WebView2Loader.dll) the window needs beside it. The
; build (packaging/windows/CMakeLists.txt) takes the names from platform/identity.h.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestSupportedOS all
ManifestDPIAware true
AllowSkipFiles off
AutoCloseWindow true
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | PROGRAM_FILE | PROGRAM_NAME | CONSOLE_FILE | OUTFILE | PRODUCT_NAME | APPLICATION_ID
  !error "VERSION, PROGRAM_FILE, PROGRAM_NAME, CONSOLE_FILE, OUTFILE, PRODUCT_NAME and APPLICATION_ID are needed"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPLICATION_ID}"
!define UNINSTALLER "uninstall.exe"
!define LOADER_NAME "WebView2Loader.dll"
; Where the Microsoft Edge WebView2 Runtime registers itself, for every user or for one.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT_NAME}"

Page instfiles
UninstPage instfiles

; Ends the installer at once with CODE: an aborted installer would keep its window open for
; a click nobody makes, while the updater waits for its word.
!macro Fail TEXT CODE
  DetailPrint "${TEXT}"
  SetErrorLevel ${CODE}
  Quit
!macroend

; A program that is ending (the updater starts this installer and then exits) still holds its
; file for a moment: wait for it rather than fail the update.
!macro WaitUntilWritable FILE
  StrCpy $R9 0
  ${Do}
    ${IfNot} ${FileExists} "${FILE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R8 "${FILE}" a
    ${IfNot} ${Errors}
      FileClose $R8
      ${Break}
    ${EndIf}
    ${If} $R9 >= 300
      !insertmacro Fail "${FILE} is still in use." 3
    ${EndIf}
    Sleep 100
    IntOp $R9 $R9 + 1
  ${Loop}
!macroend

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Fail "$INSTDIR cannot be written." 2
  ${EndIf}
  ClearErrors
  FileOpen $R8 "$INSTDIR\.write-check" w
  ${If} ${Errors}
    !insertmacro Fail "$INSTDIR cannot be written." 2
  ${EndIf}
  FileClose $R8
  Delete "$INSTDIR\.write-check"

  ; Started by the program's updater (/HANDOVER=its process id): tell it the update can go
  ; ahead, then wait for it to end before replacing it. Without its word the updater keeps the
  ; program running and stops this installer.
  ${GetParameters} $R0
  StrCpy $R7 ""
  ClearErrors
  ${GetOptions} $R0 "/HANDOVER=" $R1
  ${IfNot} ${Errors}
    StrCpy $R7 "handed over"
    System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "Local\${APPLICATION_ID}.update-$R1") p.r1'
    ${If} $1 == 0
      !insertmacro Fail "The program that started the update is not waiting for it." 3
    ${EndIf}
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $R1) p.r2'
    System::Call 'kernel32::SetEvent(p r1)'
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $2 != 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 60000) i.r3'
      System::Call 'kernel32::CloseHandle(p r2)'
      ${If} $3 != 0
        !insertmacro Fail "The program that started the update is still running." 3
      ${EndIf}
    ${EndIf}
  ${EndIf}

  !insertmacro WaitUntilWritable "$INSTDIR\${PROGRAM_NAME}"
  !insertmacro WaitUntilWritable "$INSTDIR\tindlemarsh-invoke.exe"
  !insertmacro WaitUntilWritable "$INSTDIR\${LOADER_NAME}"

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${PROGRAM_NAME}" "${PROGRAM_FILE}"
  !if "${PROGRAM_FILE}" != "${CONSOLE_FILE}"
    File "/oname=tindlemarsh-invoke.exe" "${CONSOLE_FILE}"
  !endif
  !ifdef LOADER_FILE
    File "/oname=${LOADER_NAME}" "${LOADER_FILE}"
  !endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${PROGRAM_NAME}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${If} ${Errors}
    !insertmacro Fail "The installation could not be recorded." 2
  ${EndIf}

  !ifdef LOADER_FILE
    ; The window shows nothing without the system's web view, which some PCs lack: say so at
    ; the end, where the worker looks (a silent install only logs it).
    Call WebView2RuntimeVersion
    Pop $3
    ${If} $3 == ""
    ${AndIf} $R7 == ""
      DetailPrint "The Microsoft Edge WebView2 Runtime is not installed."
      MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT_NAME} is installed, but it needs the \
          Microsoft Edge WebView2 Runtime, which this PC does not have yet. Get the Evergreen \
          runtime from Microsoft's WebView2 download page, or ask your IT department." /SD IDOK
    ${EndIf}
  !endif

  ; Started by the updater: bring the program back once it is in place.
  ClearErrors
  ${GetOptions} $R0 "/RELAUNCH" $1
  ${IfNot} ${Errors}
    Exec '"$INSTDIR\${PROGRAM_NAME}"'
  ${EndIf}
SectionEnd

!ifdef LOADER_FILE
; The runtime's registered version, or "" when it is not installed for this PC or this user.
Function WebView2RuntimeVersion
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  Push $0
FunctionEnd
!endif

; Only what the installer put there goes: the worker's data is in another folder and stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  Delete "$INSTDIR\${PROGRAM_NAME}"
  Delete "$INSTDIR\tindlemarsh-invoke.exe"
  Delete "$INSTDIR\${LOADER_NAME}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
