; Quillcast's installer, for the user alone: no administrator rights, into
; %LOCALAPPDATA%\Programs\Quillcast, with a Start-menu shortcut and an entry in "Apps & features".
; Silent with /S. The uninstaller keeps the settings, as Windows programs do.
;
;   makensis -DVERSION=1.0.0 -DPROGRAM=quillcast.exe -DICON=quillcast.ico -DREADME=README.md
;            -DLICENSE=LICENSE -DOUTFILE=quillcast-1.0.0-setup.exe quillcast.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillcast"
; The value that starts Quillcast at login, the same that its settings window writes.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Quillcast"
!define PUBLISHER "The Quillcast developers"

Name "Quillcast"
Caption "Quillcast ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillcast"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Quillcast ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Quillcast"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Quillcast ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillcast.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quillcast now"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Quillcast will be removed from the folder below. Your settings, the host and the port in HKEY_CURRENT_USER\Software\quillcast, are kept for a later install."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Closes every running Quillcast as its close box does, so that it saves its settings, and
; waits until its program file can be replaced.
!macro CLOSE_RUNNING_QUILLCAST un
Function ${un}CloseRunningQuillcast
    StrCpy $1 0
    ${Do}
        FindWindow $0 "Quillcast"
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        ${If} $1 = 0
            DetailPrint "Asking the running Quillcast to quit"
        ${EndIf}
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
        Sleep 100
        IntOp $1 $1 + 1
    ${LoopUntil} $1 >= 100
    ${If} ${FileExists} "$INSTDIR\quillcast.exe"
        StrCpy $1 0
        ${Do}
            ClearErrors
            FileOpen $2 "$INSTDIR\quillcast.exe" a
            ${IfNot} ${Errors}
                FileClose $2
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $1 $1 + 1
        ${LoopUntil} $1 >= 100
    ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_QUILLCAST ""
!insertmacro CLOSE_RUNNING_QUILLCAST "un."

Section "Quillcast" SectionProgram
    SectionIn RO
    Call CloseRunningQuillcast
    SetOutPath "$INSTDIR"
    File "/oname=quillcast.exe" "${PROGRAM}"
    File "/oname=README.md" "${README}"
    File "/oname=LICENSE.txt" "${LICENSE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Quillcast.lnk" "$INSTDIR\quillcast.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quillcast"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillcast.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start Quillcast at login, hidden" SectionAutostart
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\quillcast.exe" hide'
SectionEnd

; Unticked on an install over an older one: no longer started at login.
Section "-" SectionAutostartOff
    ${IfNot} ${SectionIsSelected} ${SectionAutostart}
        DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
SectionEnd

; Over an install that starts at login, the box starts ticked, and a silent install keeps it.
Function .onInit
    ClearErrors
    ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SectionAutostart}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.CloseRunningQuillcast
    Delete "$INSTDIR\quillcast.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: never a file the user put there.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Quillcast.lnk"
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; HKCU\Software\quillcast, the settings, stays.
SectionEnd
