#!/usr/bin/env bash
# The tavrinel command: line ends, files, options and errors.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

# check NAME EXPECTED_STATUS EXPECTED_STDOUT_FILE [STDERR_PATTERN] -- runs "$tmp/cmd"
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=${4:-}
    local status=0
    bash "$tmp/cmd" >"$tmp/out" 2>"$tmp/err" || status=$?
    if [ "$status" != "$want_status" ]; then
        echo "FAIL $name: status $status, expected $want_status"; cat "$tmp/err"; failed=$((failed + 1)); return
    fi
    if ! cmp -s "$tmp/out" "$want_out"; then
        echo "FAIL $name: output differs"; od -c "$tmp/out" | head -5; failed=$((failed + 1)); return
    fi
    if [ -n "$want_err" ] && ! grep -qE "$want_err" "$tmp/err"; then
        echo "FAIL $name: stderr lacks /$want_err/:"; cat "$tmp/err"; failed=$((failed + 1)); return
    fi
    echo "ok   $name"; passed=$((passed + 1))
}
run() { printf '%s\n' "$*" >"$tmp/cmd"; }
expect() { printf "$1" >"$tmp/want"; }

# Line ends are kept exactly, and a last line may lack one.
printf '金 大中\r\n  漢字  \n\n漢 \r字' >"$tmp/mixed.txt"
run "'$bin' -r table -s ' ' '$tmp/mixed.txt'"
expect '김 대 중\r\n한 자 \n\n한 \r 자'
check "LF, CRLF, lone CR and no final newline" 0 "$tmp/want"

# The Korean reading is the default; each mode, style and a dictionary.
run "echo '李舜臣 將軍은 女子와 老人을 保護했다.' | '$bin'"
expect '이순신 장군은 여자와 노인을 보호했다.\n'
check "ko-kr by default" 0 "$tmp/want"

run "echo '勞動 金' | '$bin' --reading=ko-kp; echo '勞動 金' | '$bin' -r table"
expect '로동 금\n로동 김\n'
check "ko-kp and table" 0 "$tmp/want"

run "echo '漢字 & 한' | '$bin' --render=ruby; echo '漢字' | '$bin' --render hanja-in-parentheses; echo '漢字' | '$bin' --ren=hangul-in-parentheses"
expect '<ruby>漢字<rp>(</rp><rt>한자</rt><rp>)</rp></ruby> &amp; 한\n한자(漢字)\n漢字(한자)\n'
check "styles" 0 "$tmp/want"

printf '# mine\n毛澤東\t마오쩌둥\n' >"$tmp/names.txt"
printf '毛澤東\t모택동\n' >"$tmp/names2.txt"
run "echo '毛澤東' | '$bin' -d '$tmp/names2.txt' --dictionary='$tmp/names.txt'"
expect '마오쩌둥\n'
check "user dictionaries, the later wins" 0 "$tmp/want"

printf '毛澤東\t마오쩌둥\n毛澤東 마오\n' >"$tmp/bad-dict.txt"
run "echo '漢' | '$bin' -d '$tmp/bad-dict.txt'"
expect ''
check "malformed dictionary line: named, nothing converted" 1 "$tmp/want" "bad-dict.txt:2: expected HANJA<TAB>HANGUL"

run "echo '漢' | '$bin' -d '$tmp/no-such.txt'"
check "missing dictionary" 1 "$tmp/want" "no-such.txt: No such file"

# A user reading is text wherever the output is markup: escaped as the
# text around it is, in every style of HTML and XML and in ruby.
printf '漢字\t<img src=x onerror=alert(1)>\n大\t&<\n' >"$tmp/markup-dict.txt"
printf '<p>漢字 大 a&amp;b</p>\n' >"$tmp/reading.html"
printf '<?xml version="1.0"?>\n<text>漢字 大</text>\n' >"$tmp/reading.xml"
for case in "--render=ruby|&lt;p&gt;<ruby>漢字<rp>(</rp><rt>&lt;img src=x onerror=alert(1)&gt;</rt><rp>)</rp></ruby> <ruby>大<rp>(</rp><rt>&amp;&lt;</rt><rp>)</rp></ruby> a&amp;amp;b&lt;/p&gt;" \
            "--html|<p>&lt;img src=x onerror=alert(1)&gt; &amp;&lt; a&amp;b</p>" \
            "--html --render=ruby|<p><ruby>漢字<rp>(</rp><rt>&lt;img src=x onerror=alert(1)&gt;</rt><rp>)</rp></ruby> <ruby>大<rp>(</rp><rt>&amp;&lt;</rt><rp>)</rp></ruby> a&amp;b</p>" \
            "--html --render=hanja-in-parentheses|<p>&lt;img src=x onerror=alert(1)&gt;(漢字) &amp;&lt;(大) a&amp;b</p>" \
            "--render=hanja-in-parentheses|<p><img src=x onerror=alert(1)>(漢字) &<(大) a&amp;b</p>"; do
    run "'$bin' -d '$tmp/markup-dict.txt' ${case%%|*} '$tmp/reading.html'"
    printf '%s\n' "${case#*|}" >"$tmp/want"
    check "a reading in markup ($(echo ${case%%|*}))" 0 "$tmp/want"
done
run "'$bin' -d '$tmp/markup-dict.txt' --render=hangul-in-parentheses '$tmp/reading.xml' -o -"
expect '<?xml version="1.0"?>\n<text>漢字(&lt;img src=x onerror=alert(1)&gt;) 大(&amp;&lt;)</text>\n'
check "a reading in XML" 0 "$tmp/want"
expect ''

run "echo '漢' | '$bin' --render=ruby -s ' '"
check "separator with a style is a usage error" 2 "$tmp/want" "works only with --render=hangul"

run "echo '漢' | '$bin' -r ko"
check "unknown reading" 2 "$tmp/want" "unknown reading"

run "printf '漢字\\n韓國語\\n' | '$bin' -r table"
expect '한자\n한국어\n'
check "standard input, default empty separator" 0 "$tmp/want"

run "printf '韓國語' | '$bin' -r table --separator ', '"
expect '한, 국, 어'
check "long option" 0 "$tmp/want"

printf '漢\n' >"$tmp/a.txt"; printf '字\n' >"$tmp/b.txt"
run "printf '中\\n' | '$bin' --separator=- '$tmp/a.txt' - '$tmp/b.txt' -r table"
expect '한\n중\n자\n'
check "files and - in order" 0 "$tmp/want"

# Options as GNU commands take them: abbreviated, attached, after operands.
printf '漢字\n' >"$tmp/c.txt"
for form in "--sep ' '" "--separator=' '" "-s' '" "'$tmp/c.txt' -s ' '"; do
    run "'$bin' $form '$tmp/c.txt'"
    expect '한 자\n'
    [ "${form:0:1}" = "'" ] && expect '한 자\n한 자\n'
    check "option form $form" 0 "$tmp/want"
done

# A CRLF split across the reader's 64 KiB chunks, and a line far longer.
python3 -c "import sys; sys.stdout.buffer.write(b'a' * 65535 + b'\r\n' + '漢'.encode() * 400000 + b'\n')" >"$tmp/long.txt"
python3 -c "import sys; sys.stdout.buffer.write(b'a' * 65535 + b'\r\n' + '한'.encode() * 400000 + b'\n')" >"$tmp/long.want"
run "'$bin' '$tmp/long.txt'"
check "CRLF across chunks, a 1.2 MB line" 0 "$tmp/long.want"

# Several threads give what one gives: output, and the first bad line named
# exactly; a line longer than the chunks is waited for or streamed.
python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
lines = ["李舜臣 將軍은 女子와 老人을 保護했다.", "  大韓民國  民主共和國 ", "1996年 10月", "Latin only", "", "金\r"]
text = "\n".join(lines[i % len(lines)] + str(i) for i in range(120000)).encode()
open(f"{tmp}/many.txt", "wb").write(text)
bad = bytearray(text)
bad[len(bad) * 2 // 3] = 0xFF
open(f"{tmp}/many-bad.txt", "wb").write(bad)
open(f"{tmp}/long-line.txt", "wb").write("女子".encode() * 1_000_000 + b"\n" + text[:100000])
PY
for args in "" "-r table -s ' '" "-r ko-kp --render=ruby"; do
    run "'$bin' -j 1 $args '$tmp/many.txt' >'$tmp/one'; '$bin' -j 4 $args '$tmp/many.txt' | cmp - '$tmp/one'"
    check "-j 4 equals -j 1 ($args)" 0 /dev/null
done
run "'$bin' -j 1 '$tmp/many-bad.txt' 2>'$tmp/err1' >'$tmp/out1'; '$bin' --jobs=3 '$tmp/many-bad.txt' 2>'$tmp/err3' | cmp - '$tmp/out1' && cmp '$tmp/err1' '$tmp/err3' && grep -q 'line 80690: invalid UTF-8 at byte offset 1979258' '$tmp/err1'"
check "-j 3 names the first bad line as -j 1 does" 0 /dev/null
run "'$bin' -j 1 '$tmp/long-line.txt' >'$tmp/one'; '$bin' -j 4 '$tmp/long-line.txt' | cmp - '$tmp/one'"
check "-j 4 with a 6 MB line" 0 /dev/null
# A pipe is read; a file is mapped.  Both give the same.
run "cat '$tmp/long-line.txt' | '$bin' -j 4 | cmp - '$tmp/one' && '$bin' -j 1 '$tmp/many-bad.txt' 2>'$tmp/err1' >'$tmp/out1'; cat '$tmp/many-bad.txt' | '$bin' -j 3 2>'$tmp/err3' | cmp - '$tmp/out1' && cut -d: -f3- '$tmp/err3' | cmp - <(cut -d: -f3- '$tmp/err1')"
check "-j from a pipe, a long line and a bad one" 0 /dev/null
run "'$bin' -j x </dev/null"
check "-j takes a number" 2 /dev/null "number of jobs"

# An author's reading reaches the whole file, forward only, however the
# file is cut: the gloss and the word megabytes apart, in other chunks, on
# the line after a gloss, and in a long line streamed whole.
python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
filler = "李舜臣 將軍은 女子와 老人을 保護했다.\n" * 40000
text = ("數字와 金正日\n" + filler + "數字(수자)를 김정일（金正日）\n數字로\n" + filler + "數字로 金正日\n" + filler
        + "女子" * 1_500_000 + " 金正日\n數字")
open(f"{tmp}/reach.txt", "w").write(text)
PY
for args in "" "-s ' '" "-s '·'" "--render=ruby"; do
    run "'$bin' -j 1 $args '$tmp/reach.txt' >'$tmp/one' && for j in 2 3 8; do '$bin' -j \$j $args '$tmp/reach.txt' | cmp - '$tmp/one' && cat '$tmp/reach.txt' | '$bin' -j \$j $args | cmp - '$tmp/one' || exit 1; done"
    check "an author's reading reaches the file at every -j ($args)" 0 /dev/null
done
run "'$bin' -j 8 '$tmp/reach.txt' | grep -v 이순신 | sed 's/녀자/-/; s/여자\(여자\)*/…/'"
expect '숫자와 금정일\n수자를 김정일\n수자로\n수자로 김정일\n… 김정일\n수자\n'
check "what the reaching reading gives" 0 "$tmp/want"
run "'$bin' -e UTF-8 '$tmp/reach.txt' | cmp - <('$bin' -j 1 '$tmp/reach.txt') && '$bin' --format text -o - '$tmp/reach.txt' | cmp - <('$bin' -j 1 '$tmp/reach.txt')"
check "through iconv and as a text document too" 0 /dev/null

# Errors
printf '漢\nab\xff字\n國\n' >"$tmp/bad.txt"
run "'$bin' '$tmp/bad.txt'"
expect '한\n'
check "invalid UTF-8: earlier lines written, exit 1" 1 "$tmp/want" "bad.txt: line 2: invalid UTF-8 at byte offset 6"

# An HTML document names the same offset, in the file.
printf '<p>漢</p>\n<p>ab\xff</p>\n' >"$tmp/bad.html"
run "'$bin' --html '$tmp/bad.html'"
check "invalid UTF-8 in HTML: the offset in the file" 1 /dev/null "bad.html: line 2: invalid UTF-8 at byte offset 16"

# Other invalid forms: overlong, an encoded surrogate, truncated at the end
# of the file, above U+10FFFF.  Each: the first line written, then exit 1.
for bad in '\xc0\xaf' '\xed\xa0\x80' '\xe6\xbc' '\xf4\x90\x80\x80'; do
    printf "漢\nab$bad" >"$tmp/bad2.txt"
    run "'$bin' '$tmp/bad2.txt'"
    expect '한\n'
    check "invalid UTF-8 $bad" 1 "$tmp/want" "line 2: invalid UTF-8 at byte offset 6"
done

run "'$bin' '$tmp/missing.txt' '$tmp/a.txt'"
expect '한\n'
check "missing file named, others converted" 1 "$tmp/want" "missing.txt: No such file"

run "'$bin' '$tmp'"
expect ''
check "unreadable file (a directory)" 1 "$tmp/want" "Is a directory"

# The output file as an input (by its name, another name or a hard link)
# is refused, as cat refuses it, and the other files are converted.
printf '大韓\n' >"$tmp/self.txt"; ln "$tmp/self.txt" "$tmp/self-link.txt"
for other in "$tmp/self.txt" "$tmp/./self.txt" "$tmp/self-link.txt" "- <'$tmp/self.txt'"; do
    run "'$bin' '$tmp/a.txt' $other >>'$tmp/self.txt'; s=\$?; cat '$tmp/self.txt'; exit \$s"
    expect '大韓\n한\n'
    check "input file is output file ($other)" 1 "$tmp/want" "input file is output file"
    printf '大韓\n' >"$tmp/self.txt"
done

run "'$bin' '$tmp/a.txt' >/dev/full"
expect ''
check "full disk" 1 "$tmp/want" "write error: No space left"

# -o follows symbolic links (their file replaced, the links kept, as sed
# --follow-symlinks does) and writes into a device as it stands.
printf 'old\n' >"$tmp/real.txt"
ln -s real.txt "$tmp/link.txt"; ln -s link.txt "$tmp/chain.txt"; ln -s new.txt "$tmp/dangling.txt"
run "'$bin' '$tmp/a.txt' -o '$tmp/chain.txt' && '$bin' --format=text '$tmp/a.txt' -o '$tmp/dangling.txt' && [ -L '$tmp/link.txt' ] && [ -L '$tmp/chain.txt' ] && [ -L '$tmp/dangling.txt' ] && cat '$tmp/real.txt' '$tmp/new.txt' && ! ls -a '$tmp' | grep -q 'part\$'"
expect '한\n한\n'
check "-o through symbolic links" 0 "$tmp/want"
run "'$bin' '$tmp/a.txt' -o /dev/stdout | cat"
expect '한\n'
check "-o /dev/stdout on a pipe (a link the system follows)" 0 "$tmp/want"
run "'$bin' '$tmp/a.txt' -o /dev/full"
check "-o /dev/full" 1 /dev/null "/dev/full: write error: No space left"

# -o streams text (the temporary file grows while the input is still
# open) on one thread or several, and SIGINT, SIGTERM or SIGHUP removes
# the temporary file, leaving the old output as it was.
cat >"$tmp/signals.py" <<'PY'
import glob, os, signal, subprocess, sys, time
bin, tmp = sys.argv[1:]
for sig, jobs in [(signal.SIGINT, "1"), (signal.SIGTERM, "2"), (signal.SIGHUP, "1")]:
    fifo, out = f"{tmp}/in.fifo", f"{tmp}/o.txt"
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    with open(out, "w") as f:
        f.write("old\n")
    p = subprocess.Popen([bin, "-j", jobs, fifo, "-o", out])
    with open(fifo, "wb") as w:
        w.write(open(f"{tmp}/many.txt", "rb").read())
        w.flush()
        for _ in range(300):
            parts = [q for q in glob.glob(f"{tmp}/.o.txt.*.part") if os.path.getsize(q)]
            if parts:
                break
            time.sleep(0.05)
        p.send_signal(sig)
        status = p.wait(timeout=30)
    left = glob.glob(f"{tmp}/.o.txt.*.part")
    if not parts or left or status != -sig or open(out).read() != "old\n":
        sys.exit(f"{sig.name}, -j {jobs}: grew {parts}, left {left}, status {status}")
PY
run "python3 '$tmp/signals.py' '$bin' '$tmp'"
check "-o streams; a signal removes its temporary file" 0 /dev/null

# A document where text goes is named, with the way to convert it.
python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('word/document.xml', '<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>漢字</w:t></w:r></w:p></w:body></w:document>')
" "$tmp/paper.docx"
run "'$bin' '$tmp/paper.docx' >'$tmp/out.docx'"
check "a DOCX to standard output" 1 /dev/null "paper.docx: a DOCX document, not text: convert it into a file with -o OUT"
run "cat '$tmp/paper.docx' | '$bin'"
check "a zip on a pipe to standard output" 1 /dev/null "input\): a zip archive, not text: convert it into a file with -o OUT"
hwp=$(dirname "$0")/../../shared/hwp/aligns.hwp
if [ -f "$hwp" ]; then
    run "'$bin' '$hwp'"
    check "an HWP file to standard output" 1 /dev/null "aligns.hwp: an HWP document, not text: convert it into a file with -o OUT"
fi
run "'$bin' '$tmp/paper.docx' -o '$tmp/out.docx' && unzip -p '$tmp/out.docx' word/document.xml | grep -o '<w:t>[^<]*</w:t>'"
expect '<w:t>한자</w:t>\n'
check "a DOCX with -o" 0 "$tmp/want"

# A closed pipe ends the command as it ends cat: killed by SIGPIPE (status
# 141 in the shell), without a message, also when the parent ignored the
# signal and on several threads.
for form in "" "trap '' PIPE;" "-j 4"; do
    pre= opt=$form
    [ "$form" = "trap '' PIPE;" ] && pre=$form opt=
    run "$pre '$bin' $opt '$tmp/long.txt' '$tmp/many.txt' 2>'$tmp/pipe-err' | head -c 1 >/dev/null; s=\${PIPESTATUS[0]}; cat '$tmp/pipe-err'; exit \$s"
    expect ''
    check "closed pipe, quietly ($form)" 141 "$tmp/want"
done

run "'$bin' --bogus"
expect ''
check "unknown option" 2 "$tmp/want" "unknown option '--bogus'"

run "'$bin' --re ko-kp </dev/null"
check "ambiguous prefix, named with its options" 2 "$tmp/want" "ambiguous option '--re' \\(it could be --reading, --render\\)"

run "echo '大韓' | '$bin' --rea ko-kp --rend=hangul-in-parentheses --ht </dev/null"
expect ''
check "unambiguous prefixes" 0 "$tmp/want"

run "'$bin' --html=yes </dev/null"
check "a flag with an argument" 2 "$tmp/want" "takes no argument: '--html=yes'"

run "'$bin' -s"
check "missing separator" 2 "$tmp/want" "requires an argument"

run "'$bin' -s \$'\\xff'"
check "separator not UTF-8" 2 "$tmp/want" "not valid UTF-8"

run "'$bin' --version"
expect 'tavrinel 3.0.20.1\n'
check "--version" 0 "$tmp/want"

run "'$bin' --help | head -1"
expect 'Usage: tavrinel [OPTION]... [FILE]...\n'
check "--help" 0 "$tmp/want"

run "'$bin' --help | tr '\\n' ' ' | grep -q 'Exit status: .* 1 .*dictionary could not be read or has a malformed line'"
check "--help lists dictionary errors under exit status 1" 0 /dev/null

# The man page, made by the build beside the command, documents every option
# --help shows, and groff reads it without a warning.
man_page=$(dirname "$bin")/tavrinel.1
"$bin" --help | grep -oE '^ {2,6}(-[a-z], )?--[a-z-]+' | sed 's/.*--//' | sort >"$tmp/help-options"
run "[ -s '$tmp/help-options' ] && MANWIDTH=200 man -l '$man_page' | sed -n '/^OPTIONS/,/^EXIT/p' | grep -oE '^ {7}(-[a-z], )?--[a-z-]+' | sed 's/.*--//' | sort | cmp - '$tmp/help-options' && ! groff -k -man -Tutf8 -ww -z '$man_page' 2>&1 | grep ."
check "the man page has every option of --help" 0 /dev/null

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
