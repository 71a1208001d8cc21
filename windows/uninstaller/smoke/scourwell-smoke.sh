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

# True when the main dialog's control reports the state.
button_is() {
  [ "$(scourprobe button "$MAIN" "$1")" = "$2" ]
}

# Waits until the main dialog's control reports the wanted state.
wait_button() {
  poll_until 60 button_is "$1" "$2" || fail "control $1 of the main dialog is not $2"
}

# Prints the block of the shown box that holds TEXT (a text may span lines), as boxprobe
# prints it; waits up to two minutes for such a box.
box_with() {
  local block deadline=$((SECONDS + 120))
  for (( ; ; )); do
    block=$(boxprobe wait 1 1000 | tr -d '\r' | awk -v want="$1" '
      $0 == "box" { block = ""; hit = 0 }
      { block = block $0 "\n" }
      index($0, want) > 0 { hit = 1 }
      $0 == "end" && hit { printf "%s", block; exit }') || true
    if [ -n "$block" ] || [ "$SECONDS" -ge "$deadline" ]; then break; fi
    sleep 0.5
  done
  printf '%s\n' "$block"
}

# Takes the main dialog's screenshot; true once it shows more than a blank window would.
main_shot() {
  colours=$(scourprobe shot "$MAIN" "Z:${shot_path//\//\\}") &&
    [ "${colours#colours: }" -gt 8 ] 2>/dev/null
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
# The dialog may be slow to paint on a busy machine: the screenshot is taken again until it
# shows the dialog or a minute has passed.
colours=
poll_until 60 main_shot || true
[ -s "$shot_path" ] || fail "no screenshot of the main dialog"
[ "${colours#colours: }" -gt 8 ] 2>/dev/null ||
  fail "the screenshot of the main dialog is blank ($colours)"
echo "screenshot of the main dialog: $shot_path"

wait_button 1001 disabled
scourprobe select "$MAIN" TavroCPCL
wait_button 1001 enabled

# The progress dialog lasts as long as the removal, some seconds: the probes that look at it
# are started before the removal is confirmed, and each acts as soon as the dialog shows.
# The busy animation moves while the removal waits: the picture on screen changes.
progress_file=$TAVRO_WINE_WORK/progress.txt
moves_file=$TAVRO_WINE_WORK/progress-moves.txt
first=$TAVRO_WINE_WORK/scourwell-progress-1.bmp
second=$TAVRO_WINE_WORK/scourwell-progress-2.bmp
rm -f "$first" "$second"
scourprobe window "$PROGRESS" 120000 >"$progress_file" &
progress_probe=$!
scourprobe moves "$PROGRESS" 1003 "Z:${first//\//\\}" "Z:${second//\//\\}" 120000 \
  >"$moves_file" &
moves_probe=$!

scourprobe click "$MAIN" 1001
question=$(box_with "请确认要删除的驱动是：TavroCPCL")
for line in "caption: $APP" "icon: question" "button: Yes" "button: No"; do
  expect_line "the confirmation" "$line" "$question"
done
boxprobe press "请确认要删除的驱动是：TavroCPCL" Yes 30000 >/dev/null ||
  fail "no confirmation naming TavroCPCL"

wait "$progress_probe" || fail "the progress dialog did not appear"
expect_eq "the progress dialog is disabled and shows its text" \
  "$(printf 'disabled\ntext: 正在删除驱动程序，请稍等...')" "$(cat "$progress_file")"
wait_button 1001 disabled
wait "$moves_probe" || fail "the busy animation does not move"
echo "busy animation: $(cat "$moves_file")"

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
