# Shell functions that give the prefix of scripts/run a realistic set of startup entries, so
# that the window shows a real list on a fresh clone. Sourced after lib.sh.
#
# What a seeded prefix holds (the programs are copies of one small PE file, some signed at seed
# time with a throwaway certificate for "Northwind Traders Ltd"):
#   HKCU Run      Northwind Tray (signed), Contoso Chat (unsigned, in the user's folder, and
#                 switched off in Task Manager: its StartupApproved value holds 03 and a time),
#                 Old Updater (missing), Northwind Helper (rundll32 launcher)
#   HKLM Run      Fabrikam Sync (cmd /c start launcher, unsigned under Program Files (x86)),
#                 Northwind Updater (REG_EXPAND_SZ with %ProgramFiles%)
#   HKLM Run 32   Fabrikam Agent (signed)
#   Startup       Contoso Notes.lnk (a shortcut), Backup.cmd (a script)
#   Services      Northwind Update Service (signed), Fabrikam Sync Service (unsigned); both
#                 start automatically

WISP_SEED_MARK=.wisp-seeded

# A .reg string: backslashes and double quotes escaped.
wisp_reg_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# A .reg REG_EXPAND_SZ value: hex(2) of the UTF-16LE text with its terminator.
wisp_reg_expand() {
  printf 'hex(2):%s' "$(printf '%s\0' "$1" | iconv -f UTF-8 -t UTF-16LE |
    od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g')"
}

# wisp_sign_copies CERT_DIR FILE...: signs each file in place with the seed's certificate.
wisp_sign_copies() {
  local certs=$1 file
  shift
  if [[ ! -f $certs/cert.pem ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
      -subj "/CN=Northwind Traders Ltd/O=Northwind Traders" \
      -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
      -addext "basicConstraints=critical,CA:FALSE" \
      -keyout "$certs/key.pem" -out "$certs/cert.pem" 2>/dev/null || return
  fi
  for file in "$@"; do
    osslsigncode sign -certs "$certs/cert.pem" -key "$certs/key.pem" -h sha256 \
      -n "$(basename "$file")" -in "$file" -out "$file.signed" >/dev/null || return
    mv "$file.signed" "$file" || return
  done
}

# wisp_seed_prefix PREFIX PROGRAM: puts the entries above into the prefix; the programs are
# copies of PROGRAM (any PE file).
wisp_seed_prefix() {
  local prefix=$1 program=$2 work
  work=$(mktemp -d) || return
  local drive=$prefix/drive_c
  local user=${USER:-$(id -un)}
  local roaming="C:\\users\\$user\\AppData\\Roaming"
  local local_app="C:\\users\\$user\\AppData\\Local"
  local northwind="$drive/Program Files/Northwind" fabrikam="$drive/Program Files (x86)/Fabrikam"
  local chat="$drive/users/$user/AppData/Local/Contoso Chat"
  local programs="$drive/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  # Wine names the folder "StartUp"; its file system is case-sensitive underneath.
  local startup
  startup=$(find "$programs" -maxdepth 1 -type d -iname startup 2>/dev/null | head -n1)
  [[ -n $startup ]] || startup=$programs/Startup
  mkdir -p "$northwind" "$fabrikam" "$chat" "$startup" || return
  local file
  for file in "$northwind/tray.exe" "$northwind/updater.exe" "$northwind/helper.dll" \
    "$northwind/service.exe" "$fabrikam/agent.exe" "$fabrikam/sync.exe" "$fabrikam/syncsvc.exe" \
    "$chat/chat.exe" "$chat/notes.exe"; do
    cp "$program" "$file" || return
  done
  wisp_sign_copies "$work" "$northwind/tray.exe" "$northwind/updater.exe" \
    "$northwind/helper.dll" "$northwind/service.exe" "$fabrikam/agent.exe" || return
  printf '@echo off\r\nrem Copies the day'"'"'s documents to the backup share.\r\n' >"$startup/Backup.cmd"

  local run='Software\Microsoft\Windows\CurrentVersion\Run'
  local services='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services'
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\%s]\r\n' "$run"
    printf '"Northwind Tray"=%s\r\n' "$(wisp_reg_string '"C:\Program Files\Northwind\tray.exe" /background')"
    printf '"Contoso Chat"=%s\r\n' "$(wisp_reg_string "\"$local_app\\Contoso Chat\\chat.exe\" --minimized")"
    printf '"Old Updater"=%s\r\n' "$(wisp_reg_string 'C:\Program Files\Old Updater\oldupd.exe /quiet')"
    printf '"Northwind Helper"=%s\r\n' "$(wisp_reg_string 'rundll32.exe "C:\Program Files\Northwind\helper.dll",StartHelper')"
    # Windows' own switch: Task Manager switched Contoso Chat off on 2024-03-01 at 12:34 UTC.
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]\r\n'
    printf '"Contoso Chat"=hex:03,00,00,00,00,d8,d7,dd,d4,6b,da,01\r\n'
    printf '\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n' "$run"
    printf '"Fabrikam Sync"=%s\r\n' "$(wisp_reg_string 'cmd /c start "" "C:\Program Files (x86)\Fabrikam\sync.exe" /tray')"
    printf '"Northwind Updater"=%s\r\n' "$(wisp_reg_expand '%ProgramFiles%\Northwind\updater.exe /check')"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n'
    printf '"Fabrikam Agent"=%s\r\n' "$(wisp_reg_string '"C:\Program Files (x86)\Fabrikam\agent.exe"')"
    # Two of the other places where Windows starts programs: a policy Run value and a debugger
    # that replaces the accessibility program of the logon screen (a hijack).
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run]\r\n'
    printf '"Fabrikam Policy Agent"=%s\r\n' "$(wisp_reg_string '"C:\Program Files (x86)\Fabrikam\agent.exe" /policy')"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\sethc.exe]\r\n'
    printf '"Debugger"=%s\r\n' "$(wisp_reg_string 'C:\windows\system32\cmd.exe')"
    local name display image
    while IFS='|' read -r name display image; do
      printf '\r\n[%s\\%s]\r\n' "$services" "$name"
      printf '"Type"=dword:00000010\r\n"Start"=dword:00000002\r\n"ErrorControl"=dword:00000001\r\n'
      printf '"DisplayName"=%s\r\n' "$(wisp_reg_string "$display")"
      printf '"ImagePath"=%s\r\n' "$(wisp_reg_expand "$image")"
      printf '"ObjectName"="LocalSystem"\r\n'
    done <<'SERVICES'
NorthwindUpdate|Northwind Update Service|"C:\Program Files\Northwind\service.exe" -service
FabrikamSync|Fabrikam Sync Service|"C:\Program Files (x86)\Fabrikam\syncsvc.exe"
SERVICES
  } >"$work/seed.txt"
  # A version 5 file is UTF-16LE with its byte-order mark; hex(2) data is read as UTF-16 then.
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/seed.txt"; } >"$work/seed.reg" || return
  cp "$work/seed.reg" "$drive/seed.reg" || return
  WINEPREFIX=$prefix wine regedit /S 'C:\seed.reg' </dev/null >/dev/null 2>&1 || return
  rm -f "$drive/seed.reg"

  # The shortcut, made by the shell of the prefix itself.
  cat >"$drive/make-link.vbs" <<'VBS'
Set link = CreateObject("WScript.Shell").CreateShortcut(WScript.Arguments(0))
link.TargetPath = WScript.Arguments(1)
link.Arguments = WScript.Arguments(2)
link.Save
VBS
  WINEPREFIX=$prefix wine cscript //nologo 'C:\make-link.vbs' \
    "$(WINEPREFIX=$prefix winepath -w "$startup" 2>/dev/null)\\Contoso Notes.lnk" \
    "$local_app\\Contoso Chat\\notes.exe" "--autostart" </dev/null >/dev/null 2>&1 || return
  rm -f "$drive/make-link.vbs" "$work"/*.pem "$work/seed.reg" "$work/seed.txt"
  rmdir "$work"
  # Services are read when the service manager starts: the next program starts it anew.
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
  [[ -f "$startup/Contoso Notes.lnk" ]] || { wisp_warn "the Startup shortcut was not made"; return 1; }
}

# wisp_run_prefix PREFIX PROGRAM: a copy of the template prefix, seeded once; kept between runs
# while the template it came from stays the same. The screen's DPI is WISP_DPI (96 unless set),
# Wine's LogPixels.
wisp_run_prefix() {
  local prefix=$1 program=$2
  if [[ -f $prefix/$WISP_SEED_MARK && $(cat "$prefix/$WISP_SEED_MARK") == "$WISP_WINE_TEMPLATE" ]]; then
    echo "    prefix $prefix kept (seeded before)"
  else
    wisp_fresh_prefix "$prefix" || return
    local start
    start=$(wisp_now)
    wisp_seed_prefix "$prefix" "$program" || return
    echo "$WISP_WINE_TEMPLATE" >"$prefix/$WISP_SEED_MARK"
    echo "    prefix seeded with startup entries in $(wisp_elapsed "$start") s"
  fi
  WINEPREFIX=$prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "${WISP_DPI:-96}" /f </dev/null >/dev/null 2>&1
}
