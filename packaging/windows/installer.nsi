; The Windows installer: the VST3 bundle and the CLAP module where every Windows host looks,
; the licences and a readme in Program Files, an entry in Installed apps and an uninstaller
; that removes exactly what was installed. A 64-bit program, for the 64-bit folders.
;
;   makensis -DVERSION=1.2.0 -DLISTS=DIR -DSIZE_KB=N -DOUTFILE=FILE installer.nsi
;
; LISTS holds the file lists made by make-installer-lists.py, SIZE_KB the installed size.
; /S installs silently (/NOVST3 or /NOCLAP leave that format out), and the uninstaller's /S
; removes silently.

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

!define PRODUCT "XR Tuvren"
!define PUBLISHER "Studio Quarn"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\XR Tuvren"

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
  the VST3 plug-in in $\"C:\Program Files\Common Files\VST3$\",$\r$\n\
  the CLAP plug-in in $\"C:\Program Files\Common Files\CLAP$\".$\r$\n$\r$\n\
  Close the hosts that use ${PRODUCT} before going on."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. Let your host rescan its plug-ins to find it."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Sets the error flag when FILE exists and cannot be written (read-only, or open in a host).
!macro TuvrenCheckWritable FILE
    ${If} ${FileExists} "${FILE}"
        ClearErrors
        FileOpen $9 "${FILE}" a
        ${If} ${Errors}
            StrCpy $8 "${FILE}"
        ${Else}
            FileClose $9
        ${EndIf}
    ${EndIf}
!macroend


Section "VST3 plug-in" SectionVst3
SectionEnd

Section "CLAP plug-in" SectionClap
SectionEnd

; The work of all components in one place, so that nothing is changed until every file the
; chosen components would replace is known to be writable.
Section "-Install"
    StrCpy $8 ""
    !include "${LISTS}\common-writable.nsh"
    ${If} ${SectionIsSelected} ${SectionVst3}
        !include "${LISTS}\vst3-writable.nsh"
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionClap}
        !include "${LISTS}\clap-writable.nsh"
    ${EndIf}
    ${If} $8 != ""
        MessageBox MB_ICONSTOP|MB_OK "$8 cannot be replaced: it is read-only or in use. Close the hosts that use ${PRODUCT} and run the installer again. Nothing was changed." /SD IDOK
        SetErrorLevel 2
        Abort "Nothing was changed: $8 cannot be replaced."
    ${EndIf}

    SetOverwrite on
    ClearErrors
    !include "${LISTS}\common-install.nsh"
    ${If} ${SectionIsSelected} ${SectionVst3}
        !include "${LISTS}\vst3-install.nsh"
    ${EndIf}
    ${If} ${SectionIsSelected} ${SectionClap}
        !include "${LISTS}\clap-install.nsh"
    ${EndIf}
    ${If} ${Errors}
        MessageBox MB_ICONSTOP|MB_OK "A file could not be written. Close the hosts that use ${PRODUCT} and run the installer again." /SD IDOK
        SetErrorLevel 2
        Abort "A file could not be written."
    ${EndIf}

    ; Registered only once every file is in place.
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function .onInit
    SetRegView 64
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
FunctionEnd

Function ComponentsLeave
    ${IfNot} ${SectionIsSelected} ${SectionVst3}
    ${AndIfNot} ${SectionIsSelected} ${SectionClap}
        MessageBox MB_ICONEXCLAMATION|MB_OK "Choose at least one of the two formats."
        Abort
    ${EndIf}
FunctionEnd

LangString DescriptionVst3 ${LANG_ENGLISH} "The VST3 bundle, for hosts that load VST3 plug-ins (most do)."
LangString DescriptionClap ${LANG_ENGLISH} "The CLAP module, for hosts that load CLAP plug-ins."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionVst3} $(DescriptionVst3)
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionClap} $(DescriptionClap)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetRegView 64
FunctionEnd

; Exactly what the installer put there, and the folders that are left empty; whatever a
; user put beside them stays.
Section "Uninstall"
    !include "${LISTS}\vst3-uninstall.nsh"
    !include "${LISTS}\clap-uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    !include "${LISTS}\common-uninstall.nsh"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
