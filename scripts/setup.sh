# Sourced by the other scripts: installs the Debian packages the build needs
# when any is missing, and sets cx_jobs, the number of build jobs.
cx_packages="cmake ninja-build g++ libgtest-dev libbenchmark-dev libtiff-dev libjpeg-dev zlib1g-dev libicu-dev locales"

cx_install_missing() {
    local missing=""
    for p in $cx_packages "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo > /dev/null; then
            echo "missing packages:$missing (install them as root: apt-get install$missing)" >&2
            return 1
        fi
        sudo="sudo"
    fi
    echo "installing:$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# A locale with a decimal comma, for the tests of locale-independent numbers.
cx_comma_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && command -v sudo > /dev/null && sudo="sudo"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "no de_DE.UTF-8 locale: its tests are skipped"
}

# What the sanitizer build's programs run with.
cx_sanitizer_options() {
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

# The project's own C++ sources against the root .clang-format.
cx_check_format() {
    local files
    if git -C "$cx_root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
        files="$(git -C "$cx_root" ls-files '*.cpp' '*.h')"
    else
        files="$(cd "$cx_root" && find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)"
    fi
    (cd "$cx_root" && echo "$files" | xargs clang-format --dry-run -Werror) || {
        echo "sources differ from .clang-format: run clang-format -i on the files named above" >&2
        return 1
    }
}

cx_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Build jobs: CX_JOBS when set, else every core.
cx_jobs="${CX_JOBS:-$(nproc 2>/dev/null || echo 4)}"
if [[ ! "$cx_jobs" =~ ^[0-9]{1,4}$ ]] || [ "$((10#$cx_jobs))" -lt 1 ]; then
    echo "CX_JOBS must be a number of build jobs, 1 or more (got '$cx_jobs')" >&2
    exit 2
fi
cx_jobs="$((10#$cx_jobs))"
