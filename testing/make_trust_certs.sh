#!/bin/sh
# Makes the certificates of the seal trust tests with openssl, in DIR
# (created when missing); nothing goes into any certificate store.
#
#   make_trust_certs.sh DIR
#
# Each NAME gets NAME.key (RSA), NAME.crt (PEM) and NAME.der:
#   root       "Zelo Trust Root", a self-signed CA
#   inter      "Zelo Trust Branch CA", a CA issued by root
#   trusted    "Trusted Signer", issued by root, for digital signatures
#   branch     "Branch Signer", issued by inter
#   expired    issued by root, valid in 2020 only
#   notyet     issued by root, valid from 2090
#   nousage    issued by root, key usage key encipherment only
#   company    "Zelo Company Ltd", self-signed, for digital signatures: a
#              certificate anyone can make in any company's name
#   forged     "Trusted Signer" again, issued in the name of "Zelo Trust
#              Root" by fakeroot, a self-made CA with the same name as root
#   underleaf  "Sub Signer", issued by trusted, which is no CA
set -e
dir=$1
if [ -z "$dir" ]; then
    echo "usage: $0 DIR" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"
: > index.txt
echo 1000 > serial
cat > ca.cnf <<'CONF'
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
organizationName = optional
commonName = supplied
CONF
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > ca.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n' > signer.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,keyEncipherment\n' > nousage.ext

selfsigned() { # NAME SUBJECT EXTENSIONS...
    name=$1 subject=$2
    shift 2
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.crt" -days 30 -subj "$subject" \
        "$@" 2>/dev/null
}
issue() { # NAME SUBJECT ISSUER EXTFILE [openssl ca dates...]
    name=$1 subject=$2 issuer=$3 ext=$4
    shift 4
    openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" 2>/dev/null
    openssl ca -batch -config ca.cnf -preserveDN -notext -cert "$issuer.crt" -keyfile "$issuer.key" \
        -in "$name.csr" -out "$name.crt" -extfile "$ext" "$@" 2>/dev/null
    rm -f "$name.csr"
}

selfsigned root "/O=Zelo Trust/CN=Zelo Trust Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
selfsigned fakeroot "/O=Zelo Trust/CN=Zelo Trust Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
selfsigned company "/O=Zelo Company/CN=Zelo Company Ltd" -addext "keyUsage=critical,digitalSignature"
issue inter "/O=Zelo Trust/CN=Zelo Trust Branch CA" root ca.ext -days 30
issue trusted "/O=Zelo Trust/CN=Trusted Signer" root signer.ext -days 30
issue branch "/O=Zelo Trust/CN=Branch Signer" inter signer.ext -days 30
issue expired "/O=Zelo Trust/CN=Expired Signer" root signer.ext -startdate 20200101000000Z -enddate 20201231000000Z
issue notyet "/O=Zelo Trust/CN=Future Signer" root signer.ext -startdate 20900101000000Z -enddate 20901231000000Z
issue nousage "/O=Zelo Trust/CN=Encipherment Only" root nousage.ext -days 30
issue forged "/O=Zelo Trust/CN=Trusted Signer" fakeroot signer.ext -days 30
issue underleaf "/O=Zelo Trust/CN=Sub Signer" trusted signer.ext -days 30
for name in root fakeroot company inter trusted branch expired notyet nousage forged underleaf; do
    openssl x509 -in "$name.crt" -outform DER -out "$name.der"
done
rm -f ./*.pem index.txt* serial* ca.cnf ./*.ext
