; The Windows installer: the VST3 bundle and the CLAP module where every Windows host looks,
; the licences and a readme in Program Files, an entry in Installed apps and an uninstaller
; that removes exactly what was installed. A 64-bit program, for the 64-bit folders.
;
;   makensis -DVERSION=1.2.0 -DLISTS=DIR -DSIZE_VST3_KB=N -DSIZE_CLAP_KB=N -DSIZE_LICENCES_KB=N \
;            -DLICENCE=FILE -DOUTFILE=FILE [-DSIGN_UNINSTALLER=COMMAND] installer.nsi
;
; LICENCE is the licence's text as its page shows it (CRLF); SIGN_UNINSTALLER, a command that
; signs the file it is given in place, signs the uninstaller before it goes in.
;
; LISTS holds the file lists made by make-installer-lists.py, the sizes those of the formats'
; files and of the licences, each file rounded up to a KiB (the readme and the uninstaller,
; written here, are measured here). /S installs silently (/NOVST3 or /NOCLAP leave that format out, and remove
; a copy of it installed before), /DOWNGRADE lets an older version replace a newer one, and the
; uninstaller's /S removes silently.
;
; All or nothing: the installer first checks every folder and file it would write or remove,
; then keeps a copy of every file it will replace, and undoes everything when a write fails.
; The uninstaller likewise removes nothing unless it can remove everything. Either exits 2
; when it stops, and 0 only when it did all its work. The uninstaller runs in place (_?=), so
; that whoever starts it waits for the real work and reads its exit code.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The same bytes from the same files: no file times from the build machine.
SetDateSave off
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WordFunc.nsh

!define PRODUCT "XR Tuvren"
!define PUBLISHER "Studio Quarn"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\XR Tuvren"

!ifdef SIGN_UNINSTALLER
    !uninstfinalize `${SIGN_UNINSTALLER} "%1"` = 0
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}, GNU AGPL v3"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_WELCOMEPAGE_TEXT "This installs the ${PRODUCT} ${VERSION} audio effect for every user of this computer:$\r$\n$\r$\n\
  the VST3 plug-in in $\"$COMMONFILES64\VST3$\",$\r$\n\
  the CLAP plug-in in $\"$COMMONFILES64\CLAP$\".$\r$\n$\r$\n\
  Close the hosts that use ${PRODUCT} before going on."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. Let your host rescan its plug-ins to find it."
!insertmacro MUI_PAGE_WELCOME
; The licence, to read: a GNU licence asks nothing of those who only use the program.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the GNU Affero General Public License v3:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept it to use ${PRODUCT}; it sets the terms for passing it on and changing it. The complete source is XR-Tuvren-${VERSION}-source.tar.gz, published beside this installer."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which ${PRODUCT} ${VERSION} is free software."
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Mode        ; "install": what is checked will be written; "remove": it will be removed
Var Blocked     ; the first destination that cannot be written or removed, and why
Var Failed      ; the first file that could not be written, copied or removed
Var Attributes
Var Writing     ; 1 from the first change on, until the install is complete or undone
Var MadeVst3Folder
Var MadeClapFolder

; $Attributes: the attributes of what is at PATH, or -1 when nothing is there.
!macro TuvrenAttributes PATH
    System::Call 'kernel32::GetFileAttributesW(w "${PATH}") i .s'
    Pop $Attributes
!macroend

; A folder the install makes or fills: not a file of that name.
!macro TuvrenCheckFolder PATH
    ${If} $Blocked == ""
    ${AndIf} $Mode == "install"
        !insertmacro TuvrenAttributes "${PATH}"
        IntOp $R9 $Attributes & 0x10
        ${If} $Attributes != -1
        ${AndIf} $R9 == 0
            StrCpy $Blocked "$\"${PATH}$\" is a file where a folder must go"
        ${EndIf}
    ${EndIf}
!macroend

; A file that will be replaced or removed: not a folder of that name (which removing leaves
; alone), not read-only, not in use (Windows lets nobody write a module that a host has loaded).
!macro TuvrenCheckFile PATH
    ${If} $Blocked == ""
        !insertmacro TuvrenAttributes "${PATH}"
        IntOp $R9 $Attributes & 0x10
        IntOp $R8 $Attributes & 0x1
        ${If} $Attributes == -1
        ${ElseIf} $R9 != 0
            ${If} $Mode == "install"
                StrCpy $Blocked "$\"${PATH}$\" is a folder where a file must go"
            ${EndIf}
        ${ElseIf} $R8 != 0
            StrCpy $Blocked "$\"${PATH}$\" is read-only"
        ${Else}
            ClearErrors
            FileOpen $9 "${PATH}" a
            ${If} ${Errors}
                StrCpy $Blocked "$\"${PATH}$\" is in use"
            ${Else}
                FileClose $9
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend

; A copy of the file at PATH, if there is one, to put back if the install fails.
!macro TuvrenBackup PATH NUMBER
    !insertmacro TuvrenAttributes "${PATH}"
    IntOp $R9 $Attributes & 0x10
    ${If} $Failed == ""
    ${AndIf} $Attributes != -1
    ${AndIf} $R9 == 0
        System::Call 'kernel32::CopyFileW(w "${PATH}", w "$PLUGINSDIR\backup-${NUMBER}", i 0) i .s'
        Pop $R9
        ${If} $R9 == 0
            StrCpy $Failed "${PATH}"
        ${EndIf}
    ${EndIf}
!macroend

!macro TuvrenFolder PATH
    ${If} $Failed == ""
        ClearErrors
        SetOutPath "${PATH}"
        ${If} ${Errors}
            StrCpy $Failed "${PATH}"
        ${EndIf}
    ${EndIf}
!macroend

; One file into the output folder; with SetOverwrite try, a file that cannot be written sets
; the error flag rather than asking (or, silently, going on).
!macro TuvrenPut NAME SOURCE PATH
    ${If} $Failed == ""
        ClearErrors
        File "/oname=${NAME}" "${SOURCE}"
        ${If} ${Errors}
            StrCpy $Failed "${PATH}"
        ${EndIf}
    ${EndIf}
!macroend

; A file removed; a folder of that name is not ours and stays.
!macro TuvrenRemove PATH
    !insertmacro TuvrenAttributes "${PATH}"
    IntOp $R9 $Attributes & 0x10
    ${If} $Failed == ""
    ${AndIf} $Attributes != -1
    ${AndIf} $R9 == 0
        ClearErrors
        Delete "${PATH}"
        ${If} ${Errors}
            StrCpy $Failed "${PATH}"
        ${EndIf}
    ${EndIf}
!macroend

; $R0 += the size of FILE in KiB, rounded up.
!macro TuvrenAddSizeOf FILE
    FileOpen $9 "${FILE}" r
    FileSeek $9 0 END $R1
    FileClose $9
    IntOp $R1 $R1 + 1023
    IntOp $R1 $R1 / 1024
    IntOp $R0 $R0 + $R1
!macroend

; The file at PATH as it was before the install: its copy put back, or what the install wrote
; there removed.
!macro TuvrenRestore FOLDER PATH NUMBER
    ${If} ${FileExists} "$PLUGINSDIR\backup-${NUMBER}"
        CreateDirectory "${FOLDER}"
        System::Call 'kernel32::CopyFileW(w "$PLUGINSDIR\backup-${NUMBER}", w "${PATH}", i 0) i .s'
        Pop $R9
    ${Else}
        !insertmacro TuvrenAttributes "${PATH}"
        IntOp $R9 $Attributes & 0x10
        ${If} $Attributes != -1
        ${AndIf} $R9 == 0
            Delete "${PATH}"
        ${EndIf}
    ${EndIf}
!macroend


Section "VST3 plug-in" SectionVst3
SectionEnd

Section "CLAP plug-in" SectionClap
SectionEnd

; The work of all components in one place, so that nothing is changed until every file the
; chosen components would write or remove is known to be writable.
Section "-Install"
    InitPluginsDir
    StrCpy $Blocked ""
    StrCpy $Failed ""
    StrCpy $Mode "install"
    !include "${LISTS}\common-check.nsh"
    ; A format left out is removed, if a copy of it is there.
    ${IfNot} ${SectionIsSelected} ${SectionVst3}
        StrCpy $Mode "remove"
    ${EndIf}
    !include "${LISTS}\vst3-check.nsh"
    StrCpy $Mode "install"
    ${IfNot} ${SectionIsSelected} ${SectionClap}
        StrCpy $Mode "remove"
    ${EndIf}
    !include "${LISTS}\clap-check.nsh"
    ${If} $Blocked != ""
        MessageBox MB_ICONSTOP|MB_OK "$Blocked. Close the hosts that use ${PRODUCT}, or move that away, and run the installer again. Nothing was changed." /SD IDOK
        SetErrorLevel 2
        Abort "Nothing was changed: $Blocked."
    ${EndIf}

    !include "${LISTS}\common-backup.nsh"
    !include "${LISTS}\vst3-backup.nsh"
    !include "${LISTS}\clap-backup.nsh"
    !insertmacro TuvrenBackup "$INSTDIR\uninstall.exe" 0
    ${If} $Failed != ""
        MessageBox MB_ICONSTOP|MB_OK "$\"$Failed$\" could not be copied aside, to be put back if the install failed. Nothing was changed." /SD IDOK
        SetErrorLevel 2
        Abort "Nothing was changed: $Failed could not be copied aside."
    ${EndIf}

    ; The shared plug-in folders are never removed, unless this install made them and fails.
    StrCpy $MadeVst3Folder 0
    StrCpy $MadeClapFolder 0
    ${IfNot} ${FileExists} "$COMMONFILES64\VST3\*.*"
        StrCpy $MadeVst3Folder 1
    ${EndIf}
    ${IfNot} ${FileExists} "$COMMONFILES64\CLAP\*.*"
        StrCpy $MadeClapFolder 1
    ${EndIf}

    ; From here on, a failure undoes everything: ours (the flag $Failed) and NSIS's own (a
    ; file that cannot be written in full ends the install, and .onInstFailed undoes it).
    StrCpy $Writing 1
    SetOverwrite try
    !include "${LISTS}\common-install.nsh"
    ${If} ${SectionIsSelected} ${SectionVst3}
        !include "${LISTS}\vst3-install.nsh"
    ${Else}
        !include "${LISTS}\vst3-remove.nsh"
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionClap}
        !include "${LISTS}\clap-install.nsh"
    ${Else}
        !include "${LISTS}\clap-remove.nsh"
    ${EndIf}
    ${If} $Failed == ""
        ClearErrors
        WriteUninstaller "$INSTDIR\uninstall.exe"
        ${If} ${Errors}
            StrCpy $Failed "$INSTDIR\uninstall.exe"
        ${EndIf}
    ${EndIf}
    ${If} $Failed != ""
        Call RollBack
        StrCpy $Writing 0
        MessageBox MB_ICONSTOP|MB_OK "$\"$Failed$\" could not be written or removed. Everything is as it was before the install. Close the hosts that use ${PRODUCT} and run the installer again." /SD IDOK
        SetErrorLevel 2
        Abort "Everything is as it was: $Failed could not be written or removed."
    ${EndIf}

    StrCpy $Writing 0

    ; What is installed now: the chosen formats, the texts and the uninstaller.
    StrCpy $R0 ${SIZE_LICENCES_KB}
    ${If} ${SectionIsSelected} ${SectionVst3}
        IntOp $R0 $R0 + ${SIZE_VST3_KB}
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionClap}
        IntOp $R0 $R0 + ${SIZE_CLAP_KB}
    ${EndIf}
    !insertmacro TuvrenAddSizeOf "$INSTDIR\README.txt"
    !insertmacro TuvrenAddSizeOf "$INSTDIR\uninstall.exe"

    ; Registered only once every file is in place.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\" _?=$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S _?=$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Every file as it was before the install, and the folders it made removed again (the shared
; plug-in folders stay, as they always do).
Function RollBack
    ; Out of the folders to remove: the output folder is the installer's current one.
    SetOutPath "$TEMP"
    !include "${LISTS}\vst3-rollback.nsh"
    !include "${LISTS}\clap-rollback.nsh"
    !insertmacro TuvrenRestore "$INSTDIR" "$INSTDIR\uninstall.exe" 0
    !include "${LISTS}\common-rollback.nsh"
    ${If} $MadeVst3Folder == 1
        RMDir "$COMMONFILES64\VST3"
    ${EndIf}
    ${If} $MadeClapFolder == 1
        RMDir "$COMMONFILES64\CLAP"
    ${EndIf}
FunctionEnd

Function .onInstFailed
    ${If} $Writing == 1
        Call RollBack
        StrCpy $Writing 0
        MessageBox MB_ICONSTOP|MB_OK "A file could not be written in full (is the disk full?). Everything is as it was before the install." /SD IDOK
    ${EndIf}
    SetErrorLevel 2
FunctionEnd

Function .onInit
    SetRegView 64
    StrCpy $Writing 0
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} is for 64-bit Windows." /SD IDOK
        SetErrorLevel 1
        Quit
    ${EndIf}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP|MB_OK "Installing ${PRODUCT} for every user needs administrator rights. Run the installer as an administrator." /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
    ; For deployment: the formats to leave out, as the components page would.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NOVST3" $1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SectionVst3}
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/NOCLAP" $1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SectionClap}
    ${EndIf}
    ${IfNot} ${SectionIsSelected} ${SectionVst3}
    ${AndIfNot} ${SectionIsSelected} ${SectionClap}
        MessageBox MB_ICONSTOP|MB_OK "/NOVST3 and /NOCLAP together leave nothing to install." /SD IDOK
        SetErrorLevel 1
        Quit
    ${EndIf}

    ; An older version replaces a newer one only when asked to: /DOWNGRADE, or Yes to the
    ; question (No is the default, and the silent answer).
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $R0 != ""
        ${VersionCompare} "${VERSION}" "$R0" $R1
        ClearErrors
        ${GetOptions} $0 "/DOWNGRADE" $1
        ${If} $R1 == 2
        ${AndIf} ${Errors}
            MessageBox MB_ICONQUESTION|MB_YESNO|MB_DEFBUTTON2 "${PRODUCT} $R0 is installed, which is newer than this installer's ${VERSION}. Replace it with ${VERSION}?" /SD IDNO IDYES downgrade
            SetErrorLevel 2
            Quit
            downgrade:
        ${EndIf}
    ${EndIf}
FunctionEnd

Function ComponentsLeave
    ${IfNot} ${SectionIsSelected} ${SectionVst3}
    ${AndIfNot} ${SectionIsSelected} ${SectionClap}
        MessageBox MB_ICONEXCLAMATION|MB_OK "Choose at least one of the two formats."
        Abort
    ${EndIf}
FunctionEnd

LangString DescriptionVst3 ${LANG_ENGLISH} "The VST3 bundle, for hosts that load VST3 plug-ins (most do). Left out, a copy installed before is removed."
LangString DescriptionClap ${LANG_ENGLISH} "The CLAP module, for hosts that load CLAP plug-ins. Left out, a copy installed before is removed."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionVst3} $(DescriptionVst3)
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionClap} $(DescriptionClap)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetRegView 64
FunctionEnd

; Exactly what the installer put there, and the folders of its own that are left empty; whatever
; a user put beside them stays, and so do the shared plug-in folders. Nothing is removed unless
; everything can be.
Section "Uninstall"
    StrCpy $Blocked ""
    StrCpy $Failed ""
    StrCpy $Mode "remove"
    !include "${LISTS}\vst3-check.nsh"
    !include "${LISTS}\clap-check.nsh"
    !include "${LISTS}\common-check.nsh"
    ${If} $Blocked != ""
        MessageBox MB_ICONSTOP|MB_OK "$Blocked. Close the hosts that use ${PRODUCT} and uninstall it again. Nothing was removed." /SD IDOK
        SetErrorLevel 2
        Abort "Nothing was removed: $Blocked."
    ${EndIf}

    !include "${LISTS}\vst3-remove.nsh"
    !include "${LISTS}\clap-remove.nsh"
    !include "${LISTS}\common-remove.nsh"
    ${If} $Failed != ""
        MessageBox MB_ICONSTOP|MB_OK "$\"$Failed$\" could not be removed. Close the hosts that use ${PRODUCT} and uninstall it again." /SD IDOK
        SetErrorLevel 2
        Abort "$Failed could not be removed."
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ; Last, the uninstaller itself. Run in place (_?=), it cannot remove itself while it runs:
    ; a hidden helper does, once it has ended. It starts in the temporary folder, since a
    ; folder that is a process's current one cannot be removed.
    SetOutPath "$TEMP"
    ExecShell "" "$SYSDIR\cmd.exe" '/d /c for /l %i in (1,1,60) do @(ping -n 2 127.0.0.1 >nul & del /f /q "$INSTDIR\uninstall.exe" 2>nul & if not exist "$INSTDIR\uninstall.exe" (rmdir "$INSTDIR" 2>nul & exit))' SW_HIDE
SectionEnd
