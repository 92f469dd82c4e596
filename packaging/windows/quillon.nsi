; quillon's Windows installer: a per-user install (no administrator) into the user's programs
; folder, a Start menu entry, an optional start at log-in, and an uninstaller that first asks a
; running quillon to quit (it puts the network back) and asks before it removes the profile.
; makensis -DVERSION=x.y.z -DPROGRAM=path/quillon.exe -DCONSOLE_PROGRAM=path/quillon.com \
;          -DOUTFILE=path/setup.exe quillon.nsi
Unicode true
; quillon.exe is 64-bit; so is its installer (and it runs where no 32-bit layer is installed).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "WinMessages.nsh"

!define SHELL_WINDOW_CLASS "quillon.desktop.shell"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quillon"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "quillon"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\quillon"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A running quillon is asked to quit and given time to put the network back.
!macro QuitRunningQuillon
  StrCpy $1 0
  FindWindow $0 "${SHELL_WINDOW_CLASS}"
  IntCmp $0 0 quit_done
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=60000
  quit_wait:
    Sleep 250
    IntOp $1 $1 + 1
    FindWindow $0 "${SHELL_WINDOW_CLASS}"
    IntCmp $0 0 quit_done
    IntCmp $1 240 quit_done quit_wait quit_done
  quit_done:
!macroend

Section "quillon" SectionMain
  SectionIn RO
  !insertmacro QuitRunningQuillon
  SetOutPath "$INSTDIR"
  File "/oname=quillon.exe" "${PROGRAM}"
  ; The same program for a command prompt, which runs it for "quillon" and waits for it.
  File "/oname=quillon.com" "${CONSOLE_PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\quillon.lnk" "$INSTDIR\quillon.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "quillon"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "quillon"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillon.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "登录 Windows 时启动 quillon" SectionAutostart
  WriteRegStr HKCU "${RUN_KEY}" "quillon" '"$INSTDIR\quillon.exe"'
SectionEnd

Section "Uninstall"
  !insertmacro QuitRunningQuillon
  Delete "$INSTDIR\quillon.exe"
  Delete "$INSTDIR\quillon.com"
  Delete "$SMPROGRAMS\quillon.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "quillon"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The profile (servers, backups of the user's settings) stays unless the user says otherwise;
  ; a silent uninstall keeps it.
  IfFileExists "$LOCALAPPDATA\quillon\*.*" 0 done
  MessageBox MB_YESNO|MB_ICONQUESTION "是否同时删除 quillon 的配置与备份（$LOCALAPPDATA\quillon）？" /SD IDNO IDNO done
  RMDir /r "$LOCALAPPDATA\quillon"
  done:
SectionEnd
