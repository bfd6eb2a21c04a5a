#!/bin/sh
# Makes RSA-2048 keys with openssl until one has a second CRT exponent
# (exponent2, d mod (q-1)) a byte shorter than the primes, and writes it to
# OUT.pem.  About one key in a hundred and fifty is like that.  Wine's PFX
# import turns some of them into a private key that no longer belongs to
# its public half; testing/keys/short-exponent2.pem is one it does, found
# with this script.
#
#   find_short_crt_key.sh OUT.pem
set -e
out=${1:?usage: find_short_crt_key.sh OUT.pem}
tries=0
while :; do
    tries=$((tries + 1))
    openssl genrsa -out "$out.tmp" 2048 2>/dev/null
    # The hexadecimal digits of exponent2, without the sign byte 00.
    digits=$(openssl rsa -in "$out.tmp" -text -noout 2>/dev/null |
        awk '/^exponent2:/ { on = 1; next } /^[^ ]/ { on = 0 } on' | tr -d ' \n:' | sed 's/^00//' | wc -c)
    if [ "$digits" -lt 256 ]; then
        mv "$out.tmp" "$out"
        echo "found after $tries keys"
        exit 0
    fi
done
