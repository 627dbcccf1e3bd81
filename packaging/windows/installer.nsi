; The per-user Windows installer: puts the program under the user's local application folder
; without administrator rights, adds a Start menu entry and an entry among the user's installed
; programs, and never touches the worker's data (the queue, the record, the credentials), which
; live in a folder of their own. It asks no questions: run plainly it shows its progress and
; closes itself (the passive form the updater starts); /S runs it without a window;
; /RELAUNCH starts the program when it is done; /HANDOVER=PID is how the program's updater
; starts it (see the install section); /ALLOWDOWNGRADE lets support staff put an older version
; over a newer one, which is otherwise refused.
;
; Over a running program it asks the program to close (as if the worker closed its window) and
; replaces nothing until it has; a program still running after that ends the installer, and
; likewise the uninstaller, with 1618 and everything left as it was. 1618 is the code the
; deployment tools (Intune, Configuration Manager) document as "try again later" for Windows
; Installer's own packages, and an IT department's tooling already retries on it.
;
; Exit codes: 0 done; 2 the folder cannot take the install; 1618 the program is still running;
; 1638 a newer version is installed (Windows Installer's "another version of this product is
; already installed"); 1603 the uninstall could not finish (Windows Installer's fatal error).
;
;   makensis -DVERSION=1.2.3 -DPROGRAM_FILE=PATH -DPROGRAM_NAME=NAME.exe
;            -DCONSOLE_FILE=PATH [-DLOADER_FILE=PATH] -DPRODUCT_NAME=... -DAPPLICATION_ID=...
;            -DCOMPANY_NAME=... -DOUTFILE=PATH installer.nsi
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
!include "WordFunc.nsh"

!ifndef VERSION | PROGRAM_FILE | PROGRAM_NAME | CONSOLE_FILE | OUTFILE | PRODUCT_NAME | APPLICATION_ID | COMPANY_NAME
  !error "VERSION, PROGRAM_FILE, PROGRAM_NAME, CONSOLE_FILE, OUTFILE, PRODUCT_NAME, APPLICATION_ID and COMPANY_NAME are needed"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPLICATION_ID}"
!define UNINSTALLER "uninstall.exe"
!define LOADER_NAME "WebView2Loader.dll"
; Where the Microsoft Edge WebView2 Runtime registers itself, for every user or for one.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Where "Open when I sign in" puts the program, under the product's name.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The event the running program listens on for a close request (platform/close_request.h):
; this user's alone, in this session.
!define CLOSE_REQUEST "Local\${APPLICATION_ID}.close"
; How long a running program has to close, in tenths of a second: the window lets a running
; command end for a few seconds first.
!define CLOSE_PATIENCE 200

!define EXIT_NOT_WRITABLE 2
!define EXIT_FAILED 1603
!define EXIT_IN_USE 1618
!define EXIT_NEWER_INSTALLED 1638

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COMPANY_NAME}"

Page instfiles
UninstPage instfiles

Var BusyFile

; Ends the installer at once with CODE: an aborted installer would keep its window open for
; a click nobody makes, while the updater waits for its word.
!macro Fail TEXT CODE
  DetailPrint "${TEXT}"
  SetErrorLevel ${CODE}
  Quit
!macroend

; The same, telling whoever runs it why first (a silent run only ends with CODE).
!macro Refuse TEXT CODE
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  !insertmacro Fail "${TEXT}" ${CODE}
!macroend

!macro CheckFree FILE
  ${If} $BusyFile == ""
  ${AndIf} ${FileExists} "${FILE}"
    ClearErrors
    ; Refused while a program runs from it or holds it open.
    FileOpen $R8 "${FILE}" a
    ${If} ${Errors}
      StrCpy $BusyFile "${FILE}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Both the installer and the uninstaller wait for the same files.
!macro ProgramFunctions UN
  ; $BusyFile: the first installed file that something still holds, or "".
  Function ${UN}FindBusyFile
    StrCpy $BusyFile ""
    !insertmacro CheckFree "$INSTDIR\${PROGRAM_NAME}"
    !insertmacro CheckFree "$INSTDIR\tindlemarsh-invoke.exe"
    !insertmacro CheckFree "$INSTDIR\${LOADER_NAME}"
  FunctionEnd

  ; Asks a running program to close and waits for its files, a bounded time. $BusyFile is ""
  ; once they are free. A program that has just ended (the updater's, which starts this
  ; installer and exits) may hold its file a moment longer: nobody listens then, and the wait
  ; covers it.
  Function ${UN}CloseRunningProgram
    Call ${UN}FindBusyFile
    ${If} $BusyFile == ""
      Return
    ${EndIf}
    System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "${CLOSE_REQUEST}") p.r1'
    ${If} $1 != 0
      DetailPrint "Asking ${PRODUCT_NAME} to close."
      System::Call 'kernel32::SetEvent(p r1)'
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    StrCpy $R9 0
    ${Do}
      Sleep 100
      IntOp $R9 $R9 + 1
      Call ${UN}FindBusyFile
      ${If} $BusyFile == ""
      ${OrIf} $R9 >= ${CLOSE_PATIENCE}
        ${Break}
      ${EndIf}
    ${Loop}
  FunctionEnd
!macroend
!insertmacro ProgramFunctions ""
!insertmacro ProgramFunctions "un."

Function .onInit
  SetShellVarContext current
  ; An older version over a newer one would leave the worker's queue to a program that cannot
  ; read what the newer one wrote.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
      ${If} ${Errors}
        !insertmacro Refuse "${PRODUCT_NAME} $0 is installed, which is newer than this \
            installer's ${VERSION}. Nothing was changed. To put the older version in its place \
            anyway, run the installer with /ALLOWDOWNGRADE." ${EXIT_NEWER_INSTALLED}
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; The program's folder, once empty: kept when it holds files the installer did not put there.
!macro RemoveFolder
  ClearErrors
  RMDir "$INSTDIR"
  ${If} ${Errors}
    DetailPrint "$INSTDIR is kept: it holds files the installer did not put there."
  ${EndIf}
!macroend

Function un.onInit
  SetShellVarContext current
  ; Run in place (the entry's command runs it so, to wait for its word), it must not hold the
  ; folder it removes as its working folder.
  SetOutPath "$TEMP"
  ; Started by an uninstaller that ran in place, as a copy in the temporary folder: removes
  ; that uninstaller once it has ended, and the folder it leaves empty.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVE-UNINSTALLER" $1
  ${IfNot} ${Errors}
    StrCpy $R9 0
    ${Do}
      ClearErrors
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${Errors}
        !insertmacro RemoveFolder
        ${Break}
      ${EndIf}
      ${If} $R9 >= ${CLOSE_PATIENCE}
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $R9 $R9 + 1
    ${Loop}
    SetErrorLevel 0
    Quit
  ${EndIf}
FunctionEnd

Section "Install"
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Fail "$INSTDIR cannot be written." ${EXIT_NOT_WRITABLE}
  ${EndIf}
  ClearErrors
  FileOpen $R8 "$INSTDIR\.write-check" w
  ${If} ${Errors}
    !insertmacro Fail "$INSTDIR cannot be written." ${EXIT_NOT_WRITABLE}
  ${EndIf}
  FileClose $R8
  ClearErrors
  Delete "$INSTDIR\.write-check"
  ${If} ${Errors}
    !insertmacro Fail "$INSTDIR cannot be written." ${EXIT_NOT_WRITABLE}
  ${EndIf}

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
        !insertmacro Fail "The program that started the update is still running." ${EXIT_IN_USE}
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Call CloseRunningProgram
  ${If} $BusyFile != ""
    !insertmacro Refuse "${PRODUCT_NAME} is still running and did not close when asked         ($BusyFile is in use). Nothing was changed: close it and run the installer again."         ${EXIT_IN_USE}
  ${EndIf}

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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; Run in place (_?=), so that whoever runs it gets its exit code; left to itself it would
  ; run a copy of itself and report success at once.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
      '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${If} ${Errors}
    !insertmacro Fail "The installation could not be recorded." ${EXIT_NOT_WRITABLE}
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

; Removes a file the installer put there; a file that stays ends the uninstall with CODE and
; everything not yet removed (the entry among the installed programs last) left in place.
!macro RemoveFile FILE CODE
  ClearErrors
  Delete "${FILE}"
  ${If} ${Errors}
    !insertmacro Refuse "${FILE} could not be removed, so ${PRODUCT_NAME} is still installed. \
        Close ${PRODUCT_NAME} and uninstall again." ${CODE}
  ${EndIf}
!macroend

; Only what the installer put there goes: the worker's data is in another folder and stays.
Section "Uninstall"
  Call un.CloseRunningProgram
  ${If} $BusyFile != ""
    !insertmacro Refuse "${PRODUCT_NAME} is still running and did not close when asked \
        ($BusyFile is in use), so it was not uninstalled. Close it and uninstall again." \
        ${EXIT_IN_USE}
  ${EndIf}
  ; The programs first: while one stays, so do the shortcut and the entry that lead to it.
  !insertmacro RemoveFile "$INSTDIR\${PROGRAM_NAME}" ${EXIT_IN_USE}
  !insertmacro RemoveFile "$INSTDIR\tindlemarsh-invoke.exe" ${EXIT_IN_USE}
  !insertmacro RemoveFile "$INSTDIR\${LOADER_NAME}" ${EXIT_IN_USE}
  !insertmacro RemoveFile "$SMPROGRAMS\${PRODUCT_NAME}.lnk" ${EXIT_FAILED}

  ; Opening at sign-in would start a program that is gone.
  ClearErrors
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT_NAME}"
  ${If} ${Errors}
    ; Also set when there was no such value: only one still there is a failure.
    ClearErrors
    EnumRegValue $0 HKCU "${RUN_KEY}" 0
    StrCpy $1 0
    ${DoUntil} $0 == ""
      ${If} $0 == "${PRODUCT_NAME}"
        !insertmacro Refuse "${PRODUCT_NAME} could not be removed from the programs that open \
            at sign-in." ${EXIT_FAILED}
      ${EndIf}
      IntOp $1 $1 + 1
      EnumRegValue $0 HKCU "${RUN_KEY}" $1
    ${Loop}
  ${EndIf}

  ClearErrors
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} ${Errors}
    !insertmacro Refuse "${PRODUCT_NAME} could not be removed from the installed programs." \
        ${EXIT_FAILED}
  ${EndIf}

  ; This uninstaller, last. Run in place it cannot remove its own file: a copy of it in the
  ; temporary folder (which the uninstaller makes when started without _?=) does that once this
  ; one has ended.
  ClearErrors
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    GetFullPathName $0 "$EXEDIR"
    GetFullPathName $1 "$INSTDIR"
    ${If} $0 != $1
      !insertmacro Refuse "$INSTDIR\${UNINSTALLER} could not be removed." ${EXIT_FAILED}
    ${EndIf}
    ClearErrors
    Exec '"$INSTDIR\${UNINSTALLER}" /S /REMOVE-UNINSTALLER'
    ${If} ${Errors}
      !insertmacro Refuse "$INSTDIR\${UNINSTALLER} could not be removed." ${EXIT_FAILED}
    ${EndIf}
  ${Else}
    !insertmacro RemoveFolder
  ${EndIf}
SectionEnd
