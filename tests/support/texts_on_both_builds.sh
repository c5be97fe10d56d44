# Sourced by the scripts that move sealed texts between builds: a scratch
# directory to work in, fail(), and the sample texts, one per line.
#   source tests/support/texts_on_both_builds.sh NAME
# NAME prefixes fail()'s messages.
export WINEDEBUG=-all
script_name=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # where a failing call's AgentLog.log would land

fail() {
    echo "$script_name: $*" >&2
    [ -s AgentLog.log ] && cat AgentLog.log >&2
    exit 1
}

# write_texts FILE: short and long texts (the longest beyond 749 bytes),
# UTF-8, and every byte value but NUL, LF and CR.
write_texts() {
    {
        echo "Hello from corvel!"
        echo "x"
        printf 'h\303\251llo w\303\266rld\n'
        for b in $(seq 1 255); do
            [ "$b" -eq 10 ] || [ "$b" -eq 13 ] || printf "\\$(printf '%03o' "$b")"
        done
        echo
        printf '%0749d\n' 7
        printf '%03000d\n' 42
    } > "$1"
}
