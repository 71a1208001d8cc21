# Smoke test of Pellarin.exe under Wine: a FormList.ini in UTF-16 with Chinese names read from
# next to the program, the printer queue of a private CUPS scheduler, the message boxes of a
# missing printer and of a second copy. Run by wine-run.sh (see tavro_wine_test).
source "$TAVRO_WINDOWS_TESTING/wine-harness.sh"

queue=Tavro_TP80
private_cupsd "$queue"
wine_prefix

# Writes a FormList.ini (text from standard input, UTF-8) as UTF-16LE with a byte-order mark
# and CRLF line ends into the folder given, next to a copy of the program.
install_app() {
  local dir=$1
  mkdir -p "$dir"
  cp "$TAVRO_WINDOWS_BIN/Pellarin.exe" "$dir/"
  { printf '\xff\xfe'; sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$dir/FormList.ini"
}

# Prints a box as boxprobe does: the system's caption, the text, the exclamation icon, OK.
box() {
  printf 'box\ncaption: Error\ntext: %s\nicon: exclamation\nbutton: OK\nend\n' "$1"
}

app=$TAVRO_WINE_WORK/app
install_app "$app" <<EOF
[驱动程序]
型号=$queue
[自定义纸型]
纸型数量=4
1=小票八十
2=标签六十
4=信封甲
[小票八十]
页宽=80
页高=200.5
[标签六十]
页高=40
[信封甲]
页宽=110
页高=220
EOF

# A full run: the two faulty entries are reported by the form's name and by its key; the
# others are added (Wine's spooler accepts any form) and show nothing.
wine_start pid "$app/Pellarin.exe"
got=$(boxprobe drain 2 60000 3000 | tr -d '\r') || fail "the boxes of the full run differ: $got"
expect_eq "boxes of the full run" \
  "$(box '获取自定义纸型标签六十的页宽失败！请检查自定义内容是否有误！'
     box '获取自定义纸型3的名称失败！请检查自定义内容是否有误！')" "$got"
wine_wait "$pid"
expect_eq "exit status of the full run" 0 "$WINE_STATUS"

# A printer that is not installed: the run ends with the printer message, which stays up
# while a second copy starts and reports that one copy is running already.
missing=$TAVRO_WINE_WORK/missing
install_app "$missing" <<EOF
[驱动程序]
型号=没有这台打印机
[自定义纸型]
纸型数量=1
1=小票八十
EOF
wine_start first "$missing/Pellarin.exe"
no_printer='系统尚未安装指定型号驱动程序，请先安装驱动后再重新运行添加自定义纸型程序！'
got=$(boxprobe wait 1 60000 | tr -d '\r') || fail "no box for the missing printer: $got"
expect_eq "box of the missing printer" "$(box "$no_printer")" "$got"

wine_start second "$app/Pellarin.exe"
got=$(boxprobe wait 2 60000 | tr -d '\r') || fail "no box from the second copy: $got"
if [ "$got" != "$(box '程序已经在运行！'; box "$no_printer")" ] &&
  [ "$got" != "$(box "$no_printer"; box '程序已经在运行！')" ]; then
  fail "boxes with the second copy running: $got"
fi
boxprobe press '程序已经在运行！' OK
wine_wait "$second"
expect_eq "exit status of the second copy" 0 "$WINE_STATUS"

got=$(boxprobe wait 1 60000 | tr -d '\r')
expect_eq "box left after the second copy ended" "$(box "$no_printer")" "$got"
boxprobe press "$no_printer" OK
wine_wait "$first"
expect_eq "exit status with a missing printer" 0 "$WINE_STATUS"
echo "Pellarin under Wine: all checks passed"
