# Shared by the documentation's tests, sourced once `here` (their folder) is
# set: the skip helper, a scratch folder removed at the end, and fail, which
# reports a failed check and counts it.
source "$here/../require.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}
