#!/usr/bin/env bash
# Prepares this Debian machine for the Windows build of the installer:
# installs the MinGW-w64 cross compiler, Wine, Xvfb and the signing tools, then builds
# wxWidgets 3.2 for MSW as static libraries from Debian's own source
# package and installs it into a cache outside the work tree.
#
# The last line of stdout is the wx prefix, so callers can capture it (it is also linked as
# <cache>/wxmsw-current, which the CMake presets use):
#   prefix=$(scripts/setup-windows-toolchain.sh | tail -n 1)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DOV_NI_WXMSW_PREFIX="$prefix" ...
#
# Safe to run again: a finished build is reused at once (it is only marked
# finished after a complete install), an interrupted one is started over.
# The long output goes to log files in the cache, not to the terminal.
#
# Environment:
#   OV_NI_CACHE   cache directory (default ${XDG_CACHE_HOME:-~/.cache}/ov_ni)
#   OV_NI_JOBS    parallel make jobs (default: number of cores)
# shellcheck source=scripts/strict.sh
. "$(dirname "$0")/strict.sh"

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
wx_src_pkg=wxwidgets3.2
cache=${OV_NI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ov_ni}
jobs=${OV_NI_JOBS:-$(nproc)}

# Bump when the build steps below change in a way the configure options and
# compiler version don't capture, so existing caches are rebuilt.
recipe=3

# make, cmake and dpkg-dev are on most build machines already; they are
# listed so that a bare Debian install gets everything from this one script.
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev make cmake
          wine wine64 liblnk-utils xvfb
          fonts-dejavu-core # the font that the Wine tests link the interface font to
          osslsigncode openssl python3-pefile) # signing, and reading the version back

# Only what the installer uses is built: base and core, no other libraries, and in them every
# optional feature off but those that the program and the toolkit's own window code need. That,
# and optimising for size, halves the installer (see the README's benchmarks).
# No libpng/libjpeg/libtiff: Debian ships none of them for MinGW, and the program draws its images
# from SVG (nanosvg; only the SVG *file DC* stays off). zlib comes from libz-mingw-w64-dev. OLE
# is on because wxOleInitModule sets up COM on the main thread before OnInit; accessibility for
# screen readers; menus and the registry because the toolkit's frame and settings code need them
# even when the program has no menu. --enable-repro-build keeps build times out of the library.
wx_options=(
    --host="$host"
    --with-msw
    --disable-shared
    --enable-unicode
    --enable-optimise
    --disable-debug_info
    --disable-precomp-headers
    --disable-dependency-tracking
    --disable-tests
    --without-subdirs
    --enable-repro-build
    --with-zlib=sys
    --with-nanosvg
    --without-libpng
    --without-libjpeg
    --without-libtiff
    --without-liblzma
    --without-expat
    --without-regex
    --without-opengl
    --without-libcurl
    --disable-all-features
    --disable-std_iostreams
    # the program: window, button, text, SVG pictures, worker thread, zlib stream, command line
    --enable-controls --enable-button --enable-stattext --enable-image --enable-wxdib
    --enable-threads --enable-streams --enable-zipstream --enable-cmdline
    --enable-ole --enable-dataobj --enable-accessibility --enable-uxtheme
    # what the toolkit's own code of an MSW program with one frame relies on
    --enable-log --enable-msgdlg --enable-datetime --enable-longlong --enable-file --enable-ffile
    --enable-dynlib --enable-dynamicloader --enable-display --enable-timer --enable-sysoptions
    --enable-mousewheel --enable-stopwatch --enable-fontmap --enable-intl --enable-textbuf
    --enable-textfile --enable-stdpaths --enable-variant --enable-any --enable-geometry
    --enable-accel --enable-validators --enable-caret --enable-dccache --enable-ico_cur
    --enable-baseevtloop --enable-exceptions --enable-menus --enable-menubar --enable-regkey
)
# Separate sections let the program's link drop unused code (--gc-sections).
wx_cflags="-Os -ffunction-sections -fdata-sections"

# The wx Makefile always builds (and installs) the net and adv libraries,
# even with sockets off and adv being an empty shim since 3.1. Blanking
# their targets keeps the build to base and core.
make_overrides=(__netlib___depname= __install_netlib___depname=
                __advlib___depname= __install_advlib___depname=)

die() { echo "setup-windows-toolchain: $*" >&2; exit 1; }

# Runs a command with its output appended to $log; on failure shows the end
# of the log so the cause is visible without opening it.
run() {
    local rc=0
    "$@" >>"$log" 2>&1 || rc=$?
    if ((rc != 0)); then
        echo "setup-windows-toolchain: '$*' failed (exit $rc); end of $log:" >&2
        tail -n 40 "$log" >&2
        exit "$rc"
    fi
}

[[ $(id -u) -eq 0 ]] || die "must run as root (it installs packages with apt-get)"

mkdir -p "$cache"
# One run at a time: a second caller (another build, CMake) waits here and
# then finds the finished prefix.
exec 9>"$cache/.lock"
flock 9

log=$cache/setup-apt.log
: >"$log"
export DEBIAN_FRONTEND=noninteractive

# --- packages ---------------------------------------------------------------
# One dpkg-query for all of them keeps a cached run quick. It fails for
# packages dpkg has never heard of, which then just count as missing.
declare -A status=()
while read -r name state; do
    status[$name]=$state
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [[ ${status[$p]:-} == installed ]] || missing+=("$p")
done

# --- deb-src entries --------------------------------------------------------
# `apt-get source` needs source indexes. They are added in files of our own
# that mirror the machine's "deb" entries of this release (same URIs,
# suites, components and keys), leaving the existing files alone. Entries
# that already carry deb-src are skipped so apt doesn't see them twice.
# shellcheck disable=SC1091 # read at run time, not part of the script
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
src_deb822=/etc/apt/sources.list.d/ov_ni-src.sources
src_oneline=/etc/apt/sources.list.d/ov_ni-src.list

deb822_src() {
    awk -v codename="$codename" '
        function flush(   n, i, s, keep, types) {
            types = " " f["types"] " "
            if (types ~ / deb / && types !~ / deb-src / && tolower(f["enabled"]) != "no") {
                n = split(f["suites"], s, /[ \t]+/); keep = ""
                for (i = 1; i <= n; i++)
                    if (s[i] != "" && (codename == "" || index(s[i], codename) == 1))
                        keep = keep (keep == "" ? "" : " ") s[i]
                if (keep != "") {
                    printf "\nTypes: deb-src\nURIs: %s\nSuites: %s\n", f["uris"], keep
                    if ("components" in f) printf "Components: %s\n", f["components"]
                    # Signed-By may hold an inline key over several lines.
                    if ("signed-by" in f) printf "%s", raw["signed-by"]
                }
            }
            delete f; delete raw; key = ""
        }
        FNR == 1 { flush() }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (key != "") { f[key] = f[key] " " $0; raw[key] = raw[key] $0 "\n" } next }
        {
            key = tolower(substr($0, 1, index($0, ":") - 1))
            val = substr($0, index($0, ":") + 1)
            sub(/^[ \t]+/, "", val); sub(/[ \t]+$/, "", val)
            f[key] = val; raw[key] = $0 "\n"
        }
        END { flush() }
    ' "$@"
}

oneline_src() {
    awk -v codename="$codename" '
        function rest(   j, r) { for (j = 2; j <= NF; j++) r = r " " $j; return r }
        { sub(/#.*/, "") }
        $1 == "deb-src" { have["deb-src" rest()] = 1; next }
        $1 == "deb" {
            # Fields: deb [options] uri suite components; i ends on the
            # last field before the URI.
            i = 1
            if ($2 ~ /^\[/) { i = 2; while (i < NF && $i !~ /\]$/) i++ }
            if (codename == "" || index($(i + 2), codename) == 1) want["deb-src" rest()] = 1
        }
        END { for (l in want) if (!(l in have)) print l }
    ' "$@" | sort
}

# Writes $2 to file $1 if it differs; empty content removes the file.
# Returns 0 when something changed.
put_source_file() {
    local file=$1 body=$2 header="# Added by scripts/setup-windows-toolchain.sh of the ov_ni installer, for apt-get source."
    if [[ -z $body ]]; then
        [[ -e $file ]] || return 1
        rm -f "$file"; return 0
    fi
    local content
    content=$(printf '%s\n%s\n' "$header" "$body")
    if [[ -f $file && "$(cat "$file")" == "$content" ]]; then return 1; fi
    printf '%s\n' "$content" >"$file"
}

mapfile -t deb822_files < <(find /etc/apt/sources.list.d -maxdepth 1 -name '*.sources' ! -name "${src_deb822##*/}" | sort)
mapfile -t oneline_files < <(find /etc/apt/sources.list /etc/apt/sources.list.d -maxdepth 1 -name '*.list' -o -name sources.list 2>/dev/null | grep -vx "$src_oneline" | sort)
sources_changed=0
body=""; ((${#deb822_files[@]})) && body=$(deb822_src "${deb822_files[@]}" | sed '1{/^$/d}')
put_source_file "$src_deb822" "$body" && sources_changed=1
body=""; ((${#oneline_files[@]})) && body=$(oneline_src "${oneline_files[@]}")
put_source_file "$src_oneline" "$body" && sources_changed=1

# A machine whose apt never fetched source indexes has none to show: apt-cache then exits 100,
# which here only means "no versions yet", to be mended by the update below.
src_versions() { { apt-cache showsrc --only-source "$wx_src_pkg" 2>/dev/null || true; } | sed -n 's/^Version: //p'; }
versions=$(src_versions)

# One apt-get update at most, and none at all when nothing is missing.
if ((${#missing[@]})) || ((sources_changed)) || [[ -z $versions ]]; then
    run apt-get update -q -o DPkg::Lock::Timeout=600
    versions=$(src_versions)
fi
if ((${#missing[@]})); then
    run apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
[[ -n $versions ]] || die "no source package $wx_src_pkg found by apt (see $log)"

# --- what to build ----------------------------------------------------------
# The newest source version apt knows, which is what apt-get source picks.
wx_version=""
while read -r v; do
    if [[ -z $wx_version ]] || dpkg --compare-versions "$v" gt "$wx_version"; then wx_version=$v; fi
done <<<"$versions"

compiler_id=$(
    "$cxx" --version | sed -n 1p
    "$cc" --version | sed -n 1p
    dpkg-query -W -f='${Package}=${Version}\n' g++-mingw-w64-x86-64-posix \
        gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev 2>/dev/null || true
)
build_hash=$(printf '%s\n' "recipe=$recipe" "${wx_options[@]}" "cflags=$wx_cflags" \
                "$compiler_id" "${make_overrides[@]}" | sha256sum | cut -c1-10)
build_id=wxmsw-${wx_version//:/_}-$build_hash
prefix=$cache/$build_id
stamp=$prefix/.ov_ni-complete

# The CMake presets find the toolkit through a link of a fixed name to the current build.
finish() {
    ln -sfn "$build_id" "$cache/wxmsw-current"
    echo "$prefix"
    exit 0
}
[[ -f $stamp ]] && finish

# --- build ------------------------------------------------------------------
log=$cache/$build_id.log
: >"$log"
scratch=$cache/src
build_dir=$cache/build-$build_id
upstream=${wx_version#*:}
upstream=${upstream%-*}
src_dir=$scratch/$wx_src_pkg-$upstream

# Build directories left by failed or interrupted runs are only scratch
# (runs are serialised by the lock above), so they go as well.
rm -rf "$prefix" "$src_dir" "$cache"/build-wxmsw-*
mkdir -p "$scratch" "$build_dir"

# Downloads already in $scratch are reused by apt-get source. The sandbox
# user can't write to root's cache, so download as root (files are still
# checked against the signed indexes).
(cd "$scratch" && run apt-get source -q -o APT::Sandbox::User=root "$wx_src_pkg=$wx_version")
[[ -x $src_dir/configure ]] || die "unpacked source not found at $src_dir"

seconds() { date +%s; }
t0=$(seconds)
# The toolkit's assertion texts name its source files; mapped to fixed names, they are the same
# in every cache, so that anyone can rebuild an installer byte for byte.
path_maps="-ffile-prefix-map=$src_dir/=wxwidgets-$upstream/ -ffile-prefix-map=$build_dir/=wxmsw-build/"
(cd "$build_dir" && run "$src_dir/configure" "${wx_options[@]}" --prefix="$prefix" \
    CC="$cc" CXX="$cxx" CFLAGS="$wx_cflags $path_maps" CXXFLAGS="$wx_cflags $path_maps")
t1=$(seconds)
run make -C "$build_dir" -j"$jobs" "${make_overrides[@]}"
t2=$(seconds)
run make -C "$build_dir" install "${make_overrides[@]}"
t3=$(seconds)

# Check that what the program relies on made it into the build.
setup_h=$(find "$prefix/lib/wx/include" -name setup.h | sed -n 1p)
[[ -n $setup_h ]] || die "setup.h not installed under $prefix/lib/wx/include"
for feature in wxUSE_NANOSVG wxUSE_OLE wxUSE_THREADS wxUSE_ZLIB wxUSE_STREAMS \
               wxUSE_CMDLINE_PARSER wxUSE_UNICODE wxUSE_ACCESSIBILITY; do
    # Some are written indented inside #ifndef, hence the loose pattern.
    grep -Eq "^[[:space:]]*#[[:space:]]*define[[:space:]]+${feature}[[:space:]]+1[[:space:]]*\$" "$setup_h" ||
        die "$feature is not enabled in $setup_h"
done
# FromSVG exists only where wxHAS_SVG ends up defined (nanosvg plus raw
# bitmap access), so ask the compiler rather than grep for it.
check_svg() {
    local cxxflags
    cxxflags=$("$prefix/bin/wx-config" --cxxflags core,base)
    # shellcheck disable=SC2086 # word splitting of the flags is intended
    printf '#include <wx/bmpbndl.h>\n#ifndef wxHAS_SVG\n#error wxHAS_SVG not defined\n#endif\n' |
        "$cxx" $cxxflags -fsyntax-only -x c++ -
}
run check_svg

{
    echo "source=$wx_src_pkg $wx_version"
    echo "options=${wx_options[*]}"
    echo "cflags=$wx_cflags"
    echo "compiler=$compiler_id"
    echo "configure_seconds=$((t1 - t0))"
    echo "build_seconds=$((t2 - t1))"
    echo "install_seconds=$((t3 - t2))"
} >>"$log"

# The objects and the unpacked tree are several hundred MB; the installed
# prefix is all that is needed from here on.
rm -rf "$build_dir" "$src_dir"

grep -E '^(source|configure_seconds|build_seconds|install_seconds)=' "$log" >"$stamp"
finish
