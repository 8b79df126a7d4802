#!/usr/bin/env bash
# Installs the built stand-ins into a Wine prefix: quick and idempotent, so it runs before
# every test run. Usage: setup-prefix.sh <folder of built binaries>, with WINEPREFIX set (and
# its wineserver running: registry writes are then visible to every process at once).
set -euo pipefail

bin="${1:?usage: setup-prefix.sh <folder of built binaries>}"
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
drive="$WINEPREFIX/drive_c"
run_wine() { wine "$@" </dev/null; }

# In-process COM stand-ins, copied to C:\Program Files\PexloStandins\ and registered there.
COM_STANDINS=(GvsConfigStandIn.dll AnalyticsSinkStandIn.dll)
COM_STANDINS+=(SubMgrStandIn.dll BvAlertStandIn.dll)
COM_STANDINS+=(ScriptPumpStandIn.dll)

# The 19 content categories, in catalogue order; row n shows resource string 21000 + n.
CATEGORIES=(
  "Adult" "Anonymizers" "Chat or Instant Messaging" "Dating" "Drugs; Alcohol or Tobacco" "File Sharing"
  "Gambling" "Games" "Hate or Discrimination" "Historical Revisionism" "Kid Safe Websites" "Malicious Sites"
  "Multimedia or Streaming" "Profanity" "School Cheating" "Shareware or Freeware" "Shopping or Auctions"
  "Social Networking" "Weapeons or Violence"
)

# 1. Bring the prefix up to date once; later runs rely on wineboot's own update check.
stamp="$WINEPREFIX/.pexlo-standins-updated"
if [ ! -f "$stamp" ]; then
  run_wine wineboot -u >/dev/null 2>&1
  touch "$stamp"
fi

# 2. Copy the COM stand-ins. A changed file is replaced by renaming a fresh copy over it, so a
#    process that still maps the old one keeps its pages.
target="$drive/Program Files/PexloStandins"
mkdir -p "$target" "$drive/Program Files/Brevant/GVS"
servers=()
for dll in "${COM_STANDINS[@]}"; do
  [ -f "$bin/$dll" ] || continue
  if ! cmp -s "$bin/$dll" "$target/$dll"; then
    cp "$bin/$dll" "$target/.$dll.new"
    mv -f "$target/.$dll.new" "$target/$dll"
  fi
  servers+=("C:\\Program Files\\PexloStandins\\$dll")
done

# The resource library in the suite's common folder, and the product's main resource file in
# its install folder (the custom file gvsuc.dll is installed only by the tests that need it).
install_file() {
  local source="$1" folder="$2"
  [ -f "$source" ] || return 0
  mkdir -p "$folder"
  if ! cmp -s "$source" "$folder/$(basename "$source")"; then
    cp "$source" "$folder/.$(basename "$source").new"
    mv -f "$folder/.$(basename "$source").new" "$folder/$(basename "$source")"
  fi
}
install_file "$bin/BvRtMui.dll" "$drive/Program Files/Common Files/Brevant/Platform"
install_file "$bin/GvsRes2.dll" "$drive/Program Files/Brevant/GVS"

# 5. "Install Dir" of the product and its category map, as one registry import.
reg_file="$drive/windows/temp/pexlo-standins.reg"
{
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\GVS]\r\n'
  printf '"Install Dir"="C:\\\\Program Files\\\\Brevant\\\\GVS"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\GVS\\Settings\\default\\Categories]\r\n'
  for i in "${!CATEGORIES[@]}"; do
    printf '"%s"="%d"\r\n' "${CATEGORIES[$i]}" $((21001 + i))
  done
  # Scripts create the message pump by its ProgID.
  printf '\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\PexloStandins.ScriptPump\\CLSID]\r\n'
  printf '@="{EEBD48F4-2930-41F1-8EAE-C1BD35CECBB7}"\r\n'
  # The framework's folder is the one holding the bus library: a process whose own folder
  # has none (a script host in the system folder) finds it only there.
  if [ -f "$bin/Ferrolink.dll" ]; then
    framework_dir="Z:$(cd "$bin" && pwd)"
    framework_dir="${framework_dir//\//\\\\}"
    printf '\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\BREVANT\\RAVHUB]\r\n'
    printf '"Install Dir"="%s"\r\n' "$framework_dir"
  fi
} >"$reg_file"

# 3. Register the in-process servers (each also seeds its state), then import the keys.
if [ ${#servers[@]} -gt 0 ] && ! run_wine regsvr32 /s "${servers[@]}" >/dev/null 2>&1; then
  echo "setup-prefix: regsvr32 failed for ${servers[*]}" >&2
  exit 1
fi
if ! run_wine reg import 'C:\windows\temp\pexlo-standins.reg' >/dev/null 2>&1; then
  echo "setup-prefix: importing the product keys failed" >&2
  exit 1
fi

# Copies a built file into a prefix folder unless the same file is there (see step 2).
install_copy() {
  local source="$1" folder="$2" name
  name="$(basename "$source")"
  mkdir -p "$folder"
  if ! cmp -s "$source" "$folder/$name"; then
    cp "$source" "$folder/.$name.new"
    mv -f "$folder/.$name.new" "$folder/$name"
  fi
}

# 2. The suite's utility library in its newest version folder under the suite's common files.
if [ -f "$bin/bvutil/BvUtil.dll" ]; then
  install_copy "$bin/bvutil/BvUtil.dll" "$drive/Program Files/Common Files/Brevant/Platform/bvutil/2,0,1,0"
fi

# 4. The local servers: the elevation broker (its type library refers to the configuration
#    store's, registered above) and the settings page, whose folder name has a blank.
if [ -f "$bin/ElevationBrokerStandIn.exe" ]; then
  install_copy "$bin/ElevationBrokerStandIn.exe" "$target"
  run_wine 'C:\Program Files\PexloStandins\ElevationBrokerStandIn.exe' /regserver >/dev/null 2>&1 ||
    { echo "setup-prefix: registering the elevation broker failed" >&2; exit 1; }
fi
if [ -f "$bin/SettingsPageStandIn.exe" ]; then
  install_copy "$bin/SettingsPageStandIn.exe" "$target/settings page"
  run_wine 'C:\Program Files\PexloStandins\settings page\SettingsPageStandIn.exe' /regserver >/dev/null 2>&1 ||
    { echo "setup-prefix: registering the settings page failed" >&2; exit 1; }
fi
