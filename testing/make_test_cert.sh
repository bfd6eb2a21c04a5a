#!/bin/sh
# Makes a throw-away RSA certificate with openssl and puts it into the
# current user's "MY" store of the Wine prefix in $WINEPREFIX.
#
#   make_test_cert.sh DIR NAME COMMON_NAME [import|import-shared|addcert|none] [KEY.pem]
#
# Writes into DIR (created when missing):
#   ca.key, ca.crt       a test issuer "Zelo Test CA", made once per DIR
#   NAME.key, NAME.crt   the RSA key and the PEM certificate issued by it
#                        (a copy of KEY.pem when given, else a new key)
#   NAME.der             the certificate in DER
#   NAME.keyblob         the key as a CryptoAPI PRIVATEKEYBLOB
#   NAME.pfx             certificate and key, password "zelotest"
# then, by the last argument (default import): imports NAME.der with its key
# NAME.keyblob into a key container of its own, imports NAME.pfx as Wine's
# PFX import does (the key in the user's default container, shared by every
# such import), adds NAME.der alone (no key), or leaves the store alone.
# The import tool is $ZELO_BUILD_DIR/testing/zelotestcert.exe.so.
set -e
dir=$1
name=$2
cn=$3
mode=${4:-import}
key=${5:-}
[ -z "$key" ] || key=$(cd "$(dirname "$key")" && pwd)/$(basename "$key")
if [ -z "$dir" ] || [ -z "$name" ] || [ -z "$cn" ]; then
    echo "usage: $0 DIR NAME COMMON_NAME [import|addcert|none]" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"
dir=$(pwd)
if [ ! -f ca.crt ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 \
        -subj "/O=Zelo Test/CN=Zelo Test CA" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
fi
# Wine's PFX import rebuilds the private key from its CRT parts and damages
# some keys in which one of them is shorter than the primes (about one key
# in a hundred; see find_short_crt_key.sh).  A key meant to go through that
# import is made with every part at full length, so the import keeps it
# whole and a test sees what the product does with it, not Wine's damage.
full_length_crt() {
    openssl rsa -in "$1" -text -noout 2>/dev/null | awk '
        /^(prime1|prime2|exponent1|exponent2|coefficient):/ { part = $1; next }
        /^[^ ]/ { part = "" }
        part != "" { gsub(/[ :]/, ""); digits[part] = digits[part] $0 }
        END {
            for (p in digits) { d = digits[p]; sub(/^00/, "", d); if (length(d) != 256) exit 1 }
            exit (length(digits) == 5) ? 0 : 1
        }'
}
if [ -z "$key" ] && [ "$mode" = import-shared ]; then
    until openssl genrsa -out "$name.key" 2048 2>/dev/null && full_length_crt "$name.key"; do :; done
    key="$dir/$name.key"
fi
if [ -n "$key" ]; then
    [ "$key" = "$dir/$name.key" ] || cp "$key" "$name.key"
    openssl req -new -key "$name.key" -out "$name.csr" -subj "/O=Zelo Test/CN=$cn" 2>/dev/null
else
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/O=Zelo Test/CN=$cn" 2>/dev/null
fi
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\n' > "$name.ext"
openssl x509 -req -in "$name.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile "$name.ext" -out "$name.crt" 2>/dev/null
openssl x509 -in "$name.crt" -outform DER -out "$name.der"
openssl rsa -in "$name.key" -outform MSBLOB -out "$name.keyblob" 2>/dev/null
# Wine reads PFX files protected the traditional way.
openssl pkcs12 -export -inkey "$name.key" -in "$name.crt" -out "$name.pfx" -passout pass:zelotest \
    -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -name "$cn"
rm -f "$name.csr" "$name.ext"

tool="${ZELO_BUILD_DIR:?ZELO_BUILD_DIR is not set}/testing/zelotestcert.exe.so"
case "$mode" in
    import) wine "$tool" import "Z:$dir/$name.der" "Z:$dir/$name.keyblob" ;;
    import-shared) wine "$tool" import-shared "Z:$dir/$name.pfx" zelotest ;;
    addcert) wine "$tool" addcert "Z:$dir/$name.der" ;;
    none) ;;
    *) echo "unknown mode $mode" >&2; exit 1 ;;
esac
