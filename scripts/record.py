#!/usr/bin/env python3
"""The record that goes beside an installer, for fleet tools; called through scripts/record.sh.

  record.sh <installer> <product file> <driver setup file> <version> <record file>
  record.sh --signer <signed installer.exe | certificate, PEM or DER>

The record is one JSON object on one line: the product's version, the SHA-256 and size of the
program the installer puts in place (to tell an installed product from this one without running
anything), the installer's own SHA-256 (to check a copy before it runs), the driver setup's
SHA-256, and, for a Windows installer with an Authenticode signature, the signer's certificate
subject as Windows shows it, which is what a deployment compares the signature with. An unsigned
installer (and every Linux installer) has no "signer" field. The record is written under a
temporary name and renamed into place, so a reader never sees half of one.

--signer prints that subject for a signed installer or for a certificate file, so that it can be
read on any machine before it is given to a deployment.
"""
import base64
import hashlib
import json
import os
import struct
import sys
import tempfile


class RecordError(Exception):
    pass


def Sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# --- DER: just what a signature and a certificate name need ----------------------------------

def ReadElement(data, offset):
    """One DER element at offset: (tag, content start, content end)."""
    if offset + 2 > len(data):
        raise RecordError("truncated DER")
    tag, length = data[offset], data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise RecordError("unsupported DER length")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    if start + length > len(data):
        raise RecordError("truncated DER")
    return tag, start, start + length


def Children(data, start, end):
    """The elements inside a constructed element's content: (tag, whole bytes, content start, content end)."""
    offset = start
    while offset < end:
        tag, contentStart, contentEnd = ReadElement(data, offset)
        yield tag, data[offset:contentEnd], contentStart, contentEnd
        offset = contentEnd


def DecodeOid(content):
    arcs, value = [], 0
    for byte in content:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(value)
            value = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(arc) for arc in [first, arcs[0] - 40 * first] + arcs[1:])


# The names Windows gives attribute types in a subject (CertNameToStr with CERT_X500_NAME_STR, which
# .NET's X500DistinguishedName follows); a type without a name is shown as OID.<number>.
gAttributeNames = {
    "2.5.4.3": "CN", "2.5.4.4": "SN", "2.5.4.5": "SERIALNUMBER", "2.5.4.6": "C", "2.5.4.7": "L",
    "2.5.4.8": "S", "2.5.4.9": "STREET", "2.5.4.10": "O", "2.5.4.11": "OU", "2.5.4.12": "T",
    "2.5.4.17": "PostalCode", "2.5.4.42": "G", "2.5.4.43": "I", "1.2.840.113549.1.9.1": "E",
    "0.9.2342.19200300.100.1.25": "DC",
}

# The string types of a name's values, and how their bytes are text.
gStringEncodings = {
    0x0C: "utf-8",      # UTF8String
    0x12: "ascii",      # NumericString
    0x13: "ascii",      # PrintableString
    0x14: "latin-1",    # TeletexString, as Windows reads it
    0x16: "ascii",      # IA5String
    0x1A: "ascii",      # VisibleString
    0x1C: "utf-32-be",  # UniversalString
    0x1E: "utf-16-be",  # BMPString
}


def QuoteValue(value):
    """A value as .NET writes it: quoted, with inner quotes doubled, when it is empty, starts or ends
    with white space, or holds one of , + = " < > # ; or a line feed; otherwise as it is."""
    quotable = (not value or value[0] in " \t\n\v\f\r" or value[-1] in " \t\n\v\f\r"
                or any(character in ',+="\n<>#;' for character in value))
    return '"' + value.replace('"', '""') + '"' if quotable else value


def FormatName(data, start, end):
    """A Name (SEQUENCE OF RDN) as Windows shows a subject: the RDNs in the reverse of their encoded
    order (a certificate encodes the least specific first, C=..., so CN=... comes first), ", "
    between them, " + " between the values of one RDN."""
    rdns = []
    for setTag, _, setStart, setEnd in Children(data, start, end):
        if setTag != 0x31:
            raise RecordError("a name's RDN is not a SET")
        values = []
        for _, _, pairStart, pairEnd in Children(data, setStart, setEnd):
            (oidTag, _, oidStart, oidEnd), (valueTag, _, valueStart, valueEnd) = list(
                Children(data, pairStart, pairEnd))[:2]
            oid = DecodeOid(data[oidStart:oidEnd])
            if valueTag not in gStringEncodings:
                raise RecordError(f"the value of {oid} in the name is no string (tag {valueTag:#x})")
            text = data[valueStart:valueEnd].decode(gStringEncodings[valueTag])
            values.append(f"{gAttributeNames.get(oid, 'OID.' + oid)}={QuoteValue(text)}")
        rdns.append(" + ".join(values))
    return ", ".join(reversed(rdns))


def CertificateParts(certificate):
    """(issuer Name bytes, serial number bytes, subject Name as content bounds) of a DER certificate."""
    _, start, end = ReadElement(certificate, 0)
    _, _, tbsStart, tbsEnd = next(Children(certificate, start, end))
    fields = list(Children(certificate, tbsStart, tbsEnd))
    if fields[0][0] == 0xA0:  # the explicit version
        fields = fields[1:]
    serial, issuer, subject = fields[0][1], fields[2][1], fields[4]
    return issuer, serial, (subject[2], subject[3])


def CertificateSubject(certificate):
    _, _, (start, end) = CertificateParts(certificate)
    return FormatName(certificate, start, end)


# --- Authenticode -----------------------------------------------------------------------------

def AuthenticodeSignature(image):
    """The PKCS#7 SignedData of a PE image's certificate table; None for an unsigned image or
    a file that is no PE image (a Linux installer)."""
    if image[:2] != b"MZ" or len(image) < 0x40:
        return None
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        return None
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic not in (0x10B, 0x20B):  # PE32, PE32+
        return None
    directories = optional + (112 if magic == 0x20B else 96)
    if struct.unpack_from("<I", image, directories - 4)[0] <= 4:  # no security directory
        return None
    offset, size = struct.unpack_from("<II", image, directories + 4 * 8)
    if size == 0:
        return None
    length, _, kind = struct.unpack_from("<IHH", image, offset)
    if kind != 2:  # WIN_CERT_TYPE_PKCS_SIGNED_DATA
        raise RecordError(f"the certificate table holds a certificate of type {kind}, not a signature")
    return image[offset + 8:offset + min(length, size)]


def SignerSubject(signature):
    """The subject of the certificate that made the signature (its first signer, the one Windows
    reports), found among the signature's certificates by issuer and serial number."""
    _, start, end = ReadElement(signature, 0)
    contentInfo = list(Children(signature, start, end))
    if DecodeOid(signature[contentInfo[0][2]:contentInfo[0][3]]) != "1.2.840.113549.1.7.2":
        raise RecordError("the signature is not PKCS#7 signed data")
    _, _, explicitStart, explicitEnd = contentInfo[1]
    _, _, signedStart, signedEnd = next(Children(signature, explicitStart, explicitEnd))
    parts = list(Children(signature, signedStart, signedEnd))
    certificates = [whole for tag, whole, _, _ in Children(signature, parts[3][2], parts[3][3])] \
        if parts[3][0] == 0xA0 else []
    _, _, signerInfosStart, signerInfosEnd = parts[-1]
    _, _, signerStart, signerEnd = next(Children(signature, signerInfosStart, signerInfosEnd))
    sid = list(Children(signature, signerStart, signerEnd))[1]
    if sid[0] != 0x30:
        raise RecordError("the signer is named by key identifier, not by issuer and serial number")
    issuer, serial = [whole for _, whole, _, _ in Children(signature, sid[2], sid[3])][:2]
    for certificate in certificates:
        if CertificateParts(certificate)[:2] == (issuer, serial):
            return CertificateSubject(certificate)
    raise RecordError("the signer's certificate is not in the signature")


def SubjectOf(path):
    """--signer: the subject of a signed installer's signer, or of a certificate (PEM or DER)."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:2] == b"MZ":
        signature = AuthenticodeSignature(data)
        if signature is None:
            raise RecordError(f"{path} carries no Authenticode signature")
        return SignerSubject(signature)
    marker = b"-----BEGIN CERTIFICATE-----"
    if marker in data:
        body = data.split(marker, 1)[1].split(b"-----END CERTIFICATE-----", 1)[0]
        data = base64.b64decode(b"".join(body.split()))
    return CertificateSubject(data)


# --- the record -------------------------------------------------------------------------------

def Record(installer, product, driver, version):
    with open(installer, "rb") as file:
        signature = AuthenticodeSignature(file.read())
    record = {
        "product": "ov_ni",
        "version": version,
        "sha256": Sha256(product),
        "size": os.path.getsize(product),
        "installer_sha256": Sha256(installer),
        "driver_sha256": Sha256(driver),
    }
    if signature is not None:
        record["signer"] = SignerSubject(signature)
    return record


def WriteRecord(record, path):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=os.path.basename(path) + ".")
    try:
        with os.fdopen(handle, "w") as file:
            # ASCII only (other characters as \u escapes): Windows PowerShell 5.1 reads a file
            # without a byte-order mark in the ANSI code page.
            file.write(json.dumps(record) + "\n")
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def Main(arguments):
    try:
        if len(arguments) == 2 and arguments[0] == "--signer":
            print(SubjectOf(arguments[1]))
            return 0
        if len(arguments) != 5 or not arguments[3]:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
        installer, product, driver, version, path = arguments
        WriteRecord(Record(installer, product, driver, version), path)
        return 0
    except (OSError, RecordError, ValueError, IndexError, StopIteration, struct.error) as error:
        what = error if isinstance(error, (OSError, RecordError)) else f"malformed signature or certificate ({error!r})"
        print(f"record.sh: {what}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(Main(sys.argv[1:]))
