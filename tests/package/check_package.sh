#!/usr/bin/env bash
# Checks what the install rules and the Debian package deliver, from the outside:
#
#   check_package.sh install BUILD_DIR SOURCE_DIR VERSION WITH_WINDOW
#     installs BUILD_DIR into a temporary prefix and checks every file there: the list itself,
#     the programs (they run, and find the built-in scale tables beside them), the manual pages
#     (man renders them without a warning, and every option of the real --help has its entry),
#     the desktop entry and the AppStream metadata (Debian's validators), the icons, the tables
#     and the copyright file.
#   check_package.sh deb BUILD_DIR SOURCE_DIR VERSION WITH_WINDOW CPACK [WITH_PYTHON PYTHON]
#     builds the .deb with CPack into a temporary folder and checks that it holds exactly what
#     the install rules install, under /usr, with its control fields, and that the programs it
#     holds run from an unpacked copy. With WITH_PYTHON ON, the same of python3-tallymill: its
#     files, its control fields, and the module imported by PYTHON from the unpacked packages.
#
# Nothing is installed into the machine. Every failed check is listed; the exit status is 1 when
# there is one.
set -euo pipefail
mode=$1 build=$2 source=$3 version=$4 window=$5
id=org.tallymill.Tallymill

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallymill-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=()
fail() { failures+=("$*"); }
finish() {
  if [[ ${#failures[@]} -gt 0 ]]; then
    printf 'FAILED: %s\n' "${failures[@]}" >&2
    exit 1
  fi
  echo "$mode: all checks passed"
}
for tool in cmake man desktop-file-validate appstreamcli rsvg-convert file dpkg-deb ldd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; run scripts/ensure-packages" >&2; exit 1; }
done

# What the install rules put under a prefix, and nothing else.
expected=(
  bin/tallymill-cli
  share/doc/tallymill/copyright
  share/man/man1/tallymill-cli.1.gz
  share/tallymill/scales/README.md
  share/tallymill/scales/cameo-goldstein-icews.csv
  share/tallymill/scales/cameo-goldstein-keds.csv
  share/tallymill/scales/penta.csv
  share/tallymill/scales/quad.csv
  share/tallymill/scales/weis-goldstein.csv
)
if [[ $window == ON ]]; then
  expected+=(
    bin/tallymill
    lib/tallymill/tallymill-plot.so
    share/applications/$id.desktop
    share/icons/hicolor/256x256/apps/$id.png
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/tallymill.1.gz
    share/metainfo/$id.metainfo.xml
  )
fi
expected_list=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)

# The tallymill package's rules only (the Python module is a package of its own).
install_into() {
  cmake --install "$build" --prefix "$1" --component tallymill >/dev/null
}
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# Runs tallymill-cli from the tree rooted at $1 (its bin folder at $1/$2) on two events coded
# 010 and 10, with --scale $3, from a folder of its own; prints status, stderr and the table.
run_cli_with_scale() {
  local root=$1 bin=$2 scale=$3 work
  work=$(mktemp -d "$scratch/run-XXXXXX")
  printf '930105,USA,ISR,010\n930107,USA,ISR,10\n' >"$work/events.txt"
  local status=0
  (cd "$work" && "$root/$bin/tallymill-cli" --events events.txt --scale "$scale" --dyad USA ISR \
    --period "1 Day" --out table.txt 2>"$work/err") || status=$?
  echo "status $status"
  cat "$work/err"
  [[ -f $work/table.txt ]] && tr -d '\r' <"$work/table.txt"
  return 0
}

check_cli_finds_tables() {
  local root=$1 bin=$2 tables=$3 got want
  # CAMEO tables spell 010 and 10 apart, so the status line shows which file was used.
  got=$(run_cli_with_scale "$root" "$bin" cameo-goldstein-keds)
  want="status 0
Event Codes Matched by Spelling.  $tables/cameo-goldstein-keds.csv Lists Both 010 and 10.
table.txt Successfully Created
\"Date\",\"USA--ISR\"
1/5/1993,0
1/6/1993,0
1/7/1993,-5"
  [[ $got == "$want" ]] || fail "--scale cameo-goldstein-keds from $root/$bin: got [$got], want [$want]"
  # WEIS codes are whole numbers, so 10 finds 010.
  got=$(run_cli_with_scale "$root" "$bin" weis-goldstein.csv)
  want="status 0
table.txt Successfully Created
\"Date\",\"USA--ISR\"
1/5/1993,1
1/6/1993,0
1/7/1993,1"
  [[ $got == "$want" ]] || fail "--scale weis-goldstein.csv from $root/$bin: got [$got], want [$want]"
  got=$(run_cli_with_scale "$root" "$bin" no-such-table)
  [[ $got == "status 1"$'\n'"Scale Value Input Cancelled.  no-such-table Could Not Be Read: "* ]] ||
    fail "--scale no-such-table: got [$got]"
}

# With the window built, tallymill-cli draws charts through the module installed beside it: a
# --plot run from the tree rooted at $1 (its bin folder at $1/$2) writes a PNG file.
check_cli_plots() {
  local root=$1 bin=$2 work got
  [[ $window == ON ]] || return 0
  work=$(mktemp -d "$scratch/plot-XXXXXX")
  printf '930105,USA,ISR,010\n930107,USA,ISR,10\n' >"$work/events.txt"
  got=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bin/tallymill-cli" \
    --events events.txt --scale weis-goldstein --dyad USA ISR --period "1 Day" --out table.txt \
    --plot chart.png 2>&1) || fail "tallymill-cli --plot from $root/$bin exited with $?: $got"
  [[ $got == *"Chart chart.png Successfully Created" ]] || fail "tallymill-cli --plot from $root/$bin: [$got]"
  [[ $(head -c 4 "$work/chart.png" 2>/dev/null | od -An -tx1 | tr -d ' ') == 89504e47 ]] ||
    fail "tallymill-cli --plot from $root/$bin wrote no PNG file"
}

check_install() {
  local prefix=$scratch/prefix
  install_into "$prefix"
  local actual
  actual=$(files_under "$prefix")
  [[ $actual == "$expected_list" ]] ||
    fail "installed files differ from the list: $(diff <(echo "$expected_list") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')"

  # Programs: executable, every library found, and the CLI answers.
  local f
  for f in "${expected[@]}"; do
    [[ -e $prefix/$f ]] || continue
    if [[ $f == bin/* ]]; then
      [[ -x $prefix/$f ]] || fail "$f is not executable"
      ldd "$prefix/$f" | grep -q 'not found' && fail "$f misses a library: $(ldd "$prefix/$f" | grep 'not found')"
    else
      [[ ! -x $prefix/$f ]] || fail "$f is executable"
      [[ -s $prefix/$f ]] || fail "$f is empty"
    fi
  done
  local help
  help=$("$prefix/bin/tallymill-cli" --help) || fail "tallymill-cli --help exited with $?"
  [[ $help == Usage:* ]] || fail "tallymill-cli --help shows no usage"
  check_cli_finds_tables "$prefix" bin "$prefix/share/tallymill/scales"
  check_cli_plots "$prefix" bin
  # A file of that name in the current folder is used before a built-in table.
  local work got
  work=$(mktemp -d "$scratch/own-XXXXXX")
  printf '930105,USA,ISR,010\n' >"$work/events.txt"
  printf '10,2.5\n' >"$work/weis-goldstein"
  (cd "$work" && "$prefix/bin/tallymill-cli" --events events.txt --scale weis-goldstein --dyad USA ISR \
    --period "1 Day" --out t.txt 2>/dev/null) || fail "tallymill-cli with a scale file named weis-goldstein failed"
  got=$(tr -d '\r' <"$work/t.txt" 2>/dev/null || true)
  [[ $got == *"1/5/1993,2.5" ]] || fail "a scale file in the current folder must win over the built-in table: [$got]"

  # Built-in tables: the repository's bytes.
  for f in weis-goldstein.csv cameo-goldstein-keds.csv cameo-goldstein-icews.csv quad.csv penta.csv README.md; do
    cmp -s "$source/data/scales/$f" "$prefix/share/tallymill/scales/$f" || fail "scales/$f differs from data/scales/$f"
  done

  # Manual pages: no warning from man, the version in the footer, every --help option an entry.
  local pages=(tallymill-cli)
  [[ $window == ON ]] && pages+=(tallymill)
  local page warnings text
  for page in "${pages[@]}"; do
    f=$prefix/share/man/man1/$page.1.gz
    [[ -f $f ]] || continue
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null) || fail "man -l $page exited with $?"
    [[ -z $warnings ]] || fail "man warns on $page.1: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$f" 2>/dev/null)
    [[ $(tail -n 1 <<<"$text") == *"Tallymill $version"* ]] || fail "$page.1 does not show version $version"
    [[ $text == *"SEE ALSO"* && $text == *"LICENSE"* ]] || fail "$page.1 lacks SEE ALSO or LICENSE"
  done
  text=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$prefix/share/man/man1/tallymill-cli.1.gz" 2>/dev/null)
  local entries options missing=()
  entries=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" | grep -oE '^ {7}--[a-z][a-z-]*' | tr -d ' ' | sort -u)
  options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
  [[ $(wc -l <<<"$options") -ge 9 ]] || fail "too few options read from --help: $options"
  for f in $options; do
    grep -qxF -- "$f" <<<"$entries" || missing+=("$f")
  done
  [[ ${#missing[@]} -eq 0 ]] || fail "options of --help without an entry under OPTIONS in tallymill-cli.1: ${missing[*]}"
  for f in "EXIT STATUS" "EXAMPLES" "EVENT DATA FILE" "SCALE VALUE FILE" "DYAD LIST FILE" "BUILT-IN SCALE TABLES"; do
    grep -qE "^ *$f\$" <<<"$text" || fail "tallymill-cli.1 has no section $f"
  done

  # Copyright: the project's licence and each table's.
  f=$prefix/share/doc/tallymill/copyright
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$f" || fail "copyright is not in the Debian format"
  grep -qxF 'Files: *' "$f" && grep -qxF 'License: GPL-3.0-or-later' "$f" || fail "copyright does not give GPL-3.0-or-later for the project"
  for f in weis-goldstein.csv cameo-goldstein-keds.csv cameo-goldstein-icews.csv; do
    grep -qxF "Files: data/scales/$f" "$prefix/share/doc/tallymill/copyright" || fail "copyright does not cover $f"
  done
  grep -qxF 'License: Expat' "$prefix/share/doc/tallymill/copyright" || fail "copyright lacks the MIT (Expat) text"

  [[ $window == ON ]] || return 0

  # Desktop entry: valid, named after the window, in Science and Education, icon and program present.
  local desktop=$prefix/share/applications/$id.desktop out
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  grep -E '(error|warning):' <<<"$out" && fail "desktop-file-validate: $out"
  grep -qxF 'Name=Event Data Aggregation' "$desktop" || fail "the desktop entry is not named after the window"
  grep -qxF 'Exec=tallymill' "$desktop" || fail "the desktop entry does not run tallymill"
  grep -qxF "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
  grep -E '^Categories=' "$desktop" | grep -q 'Science;' || fail "the desktop entry is not in Science"
  grep -E '^Categories=' "$desktop" | grep -q 'Education;' || fail "the desktop entry is not in Education"

  # AppStream: valid alone and with the desktop entry and icons beside it; this version released.
  local metainfo=$prefix/share/metainfo/$id.metainfo.xml
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
  grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "the release list does not hold $version"
  grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "project_license is not GPL-3.0-or-later"
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata does not launch $id.desktop"

  # Icons: a 256 px PNG, and an SVG that renders.
  file "$prefix/share/icons/hicolor/256x256/apps/$id.png" | grep -q 'PNG image data, 256 x 256' ||
    fail "the PNG icon is not 256 x 256: $(file "$prefix/share/icons/hicolor/256x256/apps/$id.png")"
  rsvg-convert --width=32 --height=32 "$prefix/share/icons/hicolor/scalable/apps/$id.svg" >"$scratch/icon.png" 2>&1 ||
    fail "the SVG icon does not render"

  # The window starts from the prefix and keeps running until stopped.
  local status=0
  QT_QPA_PLATFORM=offscreen timeout 2 "$prefix/bin/tallymill" >/dev/null 2>&1 || status=$?
  [[ $status -eq 124 ]] || fail "tallymill from the prefix ended with status $status instead of running"
}

check_deb() {
  local cpack=$1 arch log deb
  arch=$(dpkg --print-architecture)
  log=$("$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/cpack" 2>&1) || { fail "cpack failed: $log"; return; }
  deb=$scratch/cpack/tallymill_${version}_${arch}.deb
  [[ -f $deb ]] || { fail "cpack made no $(basename "$deb"): $log"; return; }

  # The same files as the install rules, under /usr, executables 755 and the rest 644, root's.
  local listing files want
  listing=$(dpkg-deb -c "$deb")
  files=$(awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' <<<"$listing" | LC_ALL=C sort)
  install_into "$scratch/prefix"
  want=$(files_under "$scratch/prefix")
  [[ $files == "$want" ]] ||
    fail "the package and the install rules differ: $(diff <(echo "$want") <(echo "$files") | grep '^[<>]' | tr '\n' ' ')"
  [[ $files == "$expected_list" ]] || fail "the package does not hold the expected files"
  awk '$1 !~ /^d/ && $2 != "root/root" { print }' <<<"$listing" | grep -q . && fail "files not owned by root: $listing"
  awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print }' <<<"$listing" | grep -q . &&
    fail "programs not 755: $listing"
  awk '$1 !~ /^d/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print }' <<<"$listing" | grep -q . &&
    fail "data files not 644: $listing"

  # Control fields: name, version, architecture, dependencies from the shared libraries.
  local field
  [[ $(dpkg-deb -f "$deb" Package) == tallymill ]] || fail "Package is not tallymill"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version is not $version"
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "Architecture is not $arch"
  field=$(dpkg-deb -f "$deb" Depends)
  [[ $field == *"libc6 (>= "* && $field == *"libstdc++6 (>= "* ]] || fail "Depends lacks libc6 or libstdc++6: $field"
  [[ $field == *"libarchive13 (>= "* ]] || fail "Depends lacks libarchive, which reads zip and gzip files: $field"
  [[ $field == *"libssl3"* ]] || fail "Depends lacks libssl3, whose libcrypto makes the record's digests: $field"
  if [[ $window == ON ]]; then
    [[ $field == *"libqt6widgets6 (>= "* && $field == *"libqt6core6 (>= "* ]] || fail "Depends lacks the Qt 6 runtime: $field"
    [[ $field == *"libqt6charts6 (>= "* && $field == *"libqt6svg6 (>= "* ]] || fail "Depends lacks Qt Charts or Qt Svg: $field"
  fi
  [[ -n $(dpkg-deb -f "$deb" Description) && -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "Description or Maintainer is empty"

  # Unpacked anywhere, the packaged programs are stripped, run, and find the tables beside them;
  # every other file is the installed one.
  local root=$scratch/unpacked f
  dpkg-deb -x "$deb" "$root"
  for f in "$root"/usr/bin/* "$root"/usr/lib/tallymill/*.so; do
    [[ -e $f ]] || continue
    file "$f" | grep -q ', stripped' || fail "$(basename "$f") is not stripped"
  done
  check_cli_finds_tables "$root" usr/bin "$root/usr/share/tallymill/scales"
  check_cli_plots "$root" usr/bin
  while read -r f; do
    [[ $f == bin/* || $f == lib/tallymill/*.so ]] && continue
    cmp -s "$scratch/prefix/$f" "$root/usr/$f" || fail "packaged $f differs from the installed one"
  done <<<"$want"
  [[ $field != *r-base* && $field != *r-cran* ]] || fail "tallymill depends on R: $field"

  # The R package, when it is built: in Debian's site library, needing R and Rcpp, and loaded
  # from the unpacked tree it runs.
  [[ -d $build/r/library/tallymill ]] || return 0
  local rdeb=$scratch/cpack/r-cran-tallymill_${version}_${arch}.deb
  [[ -f $rdeb ]] || { fail "cpack made no $(basename "$rdeb"): $log"; return; }
  [[ $(dpkg-deb -f "$rdeb" Package) == r-cran-tallymill ]] || fail "Package is not r-cran-tallymill"
  field=$(dpkg-deb -f "$rdeb" Depends)
  [[ $field == *"r-base-core"* && $field == *"r-cran-rcpp"* && $field == *"libarchive13"* ]] ||
    fail "r-cran-tallymill's Depends lacks R, Rcpp or libarchive: $field"
  dpkg-deb -c "$rdeb" | awk '$1 !~ /^d/ { print $6 }' | grep -qv '^\./usr/lib/R/site-library/tallymill/' &&
    fail "r-cran-tallymill holds files outside /usr/lib/R/site-library/tallymill"
  local rroot=$scratch/unpacked-r
  dpkg-deb -x "$rdeb" "$rroot"
  file "$rroot/usr/lib/R/site-library/tallymill/libs/tallymill.so" | grep -q ', stripped' ||
    fail "the R package's library is not stripped"
  local events=$scratch/r-events.csv got
  printf '930105,USA,ISR,010\n930107,USA,ISR,10\n' >"$events"
  got=$(cd "$scratch" && R_LIBS="$rroot/usr/lib/R/site-library" Rscript -e \
    "x <- tallymill::tally('$events', scale = 'weis-goldstein', dyads = list(c('USA', 'ISR')), period = '1 Day'); cat(x\$value, sep = ',')" 2>&1) ||
    fail "the packaged R package does not run: $got"
  [[ $got == "1,0,1" ]] || fail "the packaged R package's table: got [$got], want [1,0,1]"
}

# python3-tallymill: the module and its package's copyright under Debian's paths, the
# dependencies, and the module working from the unpacked packages with the built-in tables of
# the tallymill package beside it.
check_python_deb() {
  local python=$1 arch deb files want root got
  arch=$(dpkg --print-architecture)
  deb=$scratch/cpack/python3-tallymill_${version}_${arch}.deb
  [[ -f $deb ]] || { fail "cpack made no $(basename "$deb")"; return; }
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort)
  want=$(printf '%s\n' lib/python3/dist-packages/tallymill/__init__.py share/doc/python3-tallymill/copyright)
  [[ $(grep -v '_tallymill\.cpython-.*\.so$' <<<"$files") == "$want" ]] || fail "python3-tallymill holds [$files]"
  grep -q '^lib/python3/dist-packages/tallymill/_tallymill\.cpython-[0-9]*-.*\.so$' <<<"$files" ||
    fail "python3-tallymill holds no extension module: [$files]"
  [[ $(dpkg-deb -f "$deb" Package) == python3-tallymill ]] || fail "Package is not python3-tallymill"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "python3-tallymill's Version is not $version"
  local field
  field=$(dpkg-deb -f "$deb" Depends)
  [[ $field == *"python3 (>= 3."* && $field == *"python3 (<< 3."* && $field == *"python3-numpy"* ]] ||
    fail "python3-tallymill's Depends lacks python3 or python3-numpy: $field"
  [[ $field == *"tallymill (= $version)"* ]] || fail "python3-tallymill does not depend on tallymill $version: $field"
  [[ $(dpkg-deb -f "$deb" Recommends) == *python3-pandas* ]] || fail "python3-tallymill does not recommend python3-pandas"
  field=$(dpkg-deb -f "$scratch/cpack/tallymill_${version}_${arch}.deb" Depends)
  [[ $field != *python* ]] || fail "tallymill depends on Python: $field"

  root=$scratch/unpacked-python
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$scratch/cpack/tallymill_${version}_${arch}.deb" "$root"
  printf '930105,USA,ISR,010\n930107,USA,ISR,10\n' >"$scratch/events.txt"
  got=$(cd "$scratch" && PYTHONPATH=$root/usr/lib/python3/dist-packages "$python" -c '
import tallymill
t = tallymill.tally("events.txt", scale="weis-goldstein", dyads=[("USA", "ISR")], period="1 Day")
print(tallymill.__file__)
print(list(t["value"]), list(t["events"]))' 2>&1) || fail "the packaged module failed: $got"
  want="$root/usr/lib/python3/dist-packages/tallymill/__init__.py
[1.0, 0.0, 1.0] [1, 0, 1]"
  [[ $got == "$want" ]] || fail "the packaged module: got [$got], want [$want]"
}

case $mode in
  install) check_install ;;
  deb)
    check_deb "$6"
    [[ ${7:-OFF} == ON ]] && check_python_deb "$8"
    ;;
  *) echo "usage: check_package.sh install|deb BUILD_DIR SOURCE_DIR VERSION WITH_WINDOW [CPACK]" >&2; exit 2 ;;
esac
finish
