# Smoke test of Scourwell under Wine: with printer queues in a private CUPS scheduler and a
# driver named like one of them, the main dialog lists each name once; a confirmed removal
# shows the progress dialog, ends with the completion message and takes the entry out of the
# list. The main dialog's screenshot is kept as scourwell-main.bmp in the test's folder.
source "$TAVRO_WINDOWS_TESTING/wine-harness.sh"

MAIN="打印机驱动卸载工具v1.1"
PROGRESS="卸载进度提示"
APP="Scourwell"

# Runs the smoke test's probe of the main dialog.
scourprobe() {
  "$TAVRO_WINE" "$TAVRO_WINDOWS_BIN/scourprobe.exe" "$@" | tr -d '\r'
}

# Waits until the main dialog's control reports the wanted state.
wait_button() {
  local id=$1 wanted=$2 i
  for i in $(seq 1 50); do
    [ "$(scourprobe button "$MAIN" "$id")" = "$wanted" ] && return 0
    sleep 0.2
  done
  fail "control $id of the main dialog is not $wanted"
}

# Prints the block of the shown box that holds TEXT (a text may span lines), as boxprobe
# prints it; waits up to 30 seconds for such a box.
box_with() {
  local i block
  for i in $(seq 1 60); do
    block=$(boxprobe wait 1 1000 | tr -d '\r' | awk -v want="$1" '
      $0 == "box" { block = ""; hit = 0 }
      { block = block $0 "\n" }
      index($0, want) > 0 { hit = 1 }
      $0 == "end" && hit { printf "%s", block; exit }')
    [ -n "$block" ] && break
    sleep 0.5
  done
  printf '%s\n' "$block"
}

# Fails unless the box block holds the line.
expect_line() {
  grep -qxF "$2" <<<"$3" || fail "$1: no line \"$2\" in:
$3"
}

wine_prefix
# The dialogs' fonts fall back to a Chinese font for their Chinese texts.
for font in Tahoma "Microsoft Sans Serif" SimSun; do
  "$TAVRO_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$font" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
done
for font in 宋体 SimSun; do
  "$TAVRO_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'WenQuanYi Micro Hei' \
    /f >/dev/null 2>&1 || true
done
private_cupsd TavroZPL TavroCPCL

# Drivers: one named like a printer, one named like the other printer in other letter case,
# and one of its own.
scourprobe add-driver TavroZPL || fail "could not install the driver TavroZPL"
scourprobe add-driver TAVROCPCL || fail "could not install the driver TAVROCPCL"
scourprobe add-driver "Tavro Receipt" || fail "could not install the driver Tavro Receipt"

# An OEM INF file naming the printer that will be removed, so the batch file is used too.
inf_dir=$WINEPREFIX/drive_c/windows/inf
mkdir -p "$inf_dir"
printf '[Strings]\r\nDeviceName="TavroCPCL"\r\n' >"$inf_dir/oem90.inf"

wine_start app "$TAVRO_WINDOWS_BIN/Scourwell.exe"
scourprobe window "$MAIN" 120000 >/dev/null || fail "the main dialog did not open"

listed=$(scourprobe list "$MAIN" | sort)
expect_eq "the list holds every printer and driver once, printers spelled as printers" \
  "$(printf '%s\n' "Tavro Receipt" TavroCPCL TavroZPL | sort)" "$listed"

shot_path=$TAVRO_WINE_WORK/scourwell-main.bmp
colours=$(scourprobe shot "$MAIN" "Z:${shot_path//\//\\}")
[ -s "$shot_path" ] || fail "no screenshot of the main dialog"
[ "${colours#colours: }" -gt 8 ] || fail "the screenshot of the main dialog is blank ($colours)"
echo "screenshot of the main dialog: $shot_path"

wait_button 1001 disabled
scourprobe select "$MAIN" TavroCPCL
wait_button 1001 enabled

scourprobe click "$MAIN" 1001
question=$(box_with "请确认要删除的驱动是：TavroCPCL")
for line in "caption: $APP" "icon: question" "button: Yes" "button: No"; do
  expect_line "the confirmation" "$line" "$question"
done
boxprobe press "请确认要删除的驱动是：TavroCPCL" Yes 30000 >/dev/null ||
  fail "no confirmation naming TavroCPCL"

progress=$(scourprobe window "$PROGRESS" 30000) || fail "the progress dialog did not appear"
expect_eq "the progress dialog is disabled and shows its text" \
  "$(printf 'disabled\ntext: 正在删除驱动程序，请稍等...')" "$progress"
wait_button 1001 disabled

# The busy animation moves while the removal waits.
first=$TAVRO_WINE_WORK/scourwell-progress-1.bmp
second=$TAVRO_WINE_WORK/scourwell-progress-2.bmp
scourprobe shot "$PROGRESS" "Z:${first//\//\\}" >/dev/null || fail "no screenshot of the progress dialog"
scourprobe shot "$PROGRESS" "Z:${second//\//\\}" >/dev/null || fail "no screenshot of the progress dialog"
cmp -s "$first" "$second" && fail "the busy animation does not move"

# The completion message comes after the progress dialog has gone.
done_box=$(scourprobe window "$APP" 60000) || fail "no completion message"
scourprobe gone "$PROGRESS" 0 || fail "the progress dialog is still shown with the completion"
case $done_box in
  *"text: 删除TavroCPCL打印机驱动完成！"*) ;;
  *) fail "unexpected completion message: $done_box" ;;
esac
completion=$(box_with "删除TavroCPCL打印机驱动完成！")
for line in "caption: $APP" "icon: exclamation" "button: OK"; do
  expect_line "the completion message" "$line" "$completion"
done
boxprobe press "删除TavroCPCL打印机驱动完成" OK 10000 >/dev/null || fail "could not close the completion"
scourprobe gone "$APP" 10000 || fail "the completion message stays"

expect_eq "the removed entry has left the list" \
  "$(printf '%s\n' "Tavro Receipt" TavroZPL | sort)" "$(scourprobe list "$MAIN" | sort)"
wait_button 1001 disabled
batch=$(find "$WINEPREFIX/drive_c/users" -iname tempBatchFile.bat 2>/dev/null || true)
[ -z "$batch" ] || fail "the batch file was left behind: $batch"

scourprobe click "$MAIN" 1
wine_wait "$app" 30
expect_eq "exit status" 0 "$WINE_STATUS"
echo "scourwell smoke test passed"
