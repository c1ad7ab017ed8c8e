# folioscale3 --check-for-updates against a self-signed HTTPS server on
# 127.0.0.1: the certificate is refused, the version stays undetermined
# (exit 1) with the reason; a plain-http address is refused too. No display.
set -euo pipefail
T=$(mktemp -d)
PID=""
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$T"' EXIT
cd "$T"
unset DISPLAY WAYLAND_DISPLAY
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home"
fail() { echo "FAIL: $*" >&2; exit 1; }

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem -out cert.pem \
    -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
mkdir -p www/download/ver
printf '9.99\n' >www/download/ver/folioscale.txt
port=$((20000 + RANDOM % 20000))
(cd www && exec openssl s_server -accept "127.0.0.1:$port" -cert ../cert.pem -key ../key.pem -WWW -quiet) \
    >server.log 2>&1 &
PID=$!
for _ in $(seq 100); do
    curl -s --cacert cert.pem "https://127.0.0.1:$port/download/ver/folioscale.txt" >served.txt 2>/dev/null && break
    sleep 0.1
done
# The server itself works for a client that trusts its certificate.
[ "$(cat served.txt)" = "9.99" ] || fail "the test server did not answer"

check_unable() {
    local url=$1 rc=0
    FOLIOSCALE_UPDATE_URL="$url" "$FOLIOSCALE3" --check-for-updates >out.txt 2>err.txt || rc=$?
    [ "$rc" = 1 ] || fail "$url: exit $rc, expected 1"
    grep -qx "We are unable to determine the current version. Please try again later" out.txt ||
        fail "$url: $(cat out.txt)"
    [ -s err.txt ] || fail "$url: no reason given"
}
check_unable "https://127.0.0.1:$port"
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 check_unable "https://127.0.0.1:$port"
check_unable "http://127.0.0.1:$port"
