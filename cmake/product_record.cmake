# Writes the record that goes beside an installer, for fleet tools: the product's version, the
# SHA-256 and size of the program it installs (to tell an installed product from this one without
# running anything), and the installer's own SHA-256 (to check a copy of the installer before it runs).
#   cmake -DPRODUCT=<product file> -DINSTALLER=<installer> -DVERSION=<version> -DOUTPUT=<record>
#         -P product_record.cmake
file(SHA256 "${PRODUCT}" sha256)
file(SIZE "${PRODUCT}" size)
file(SHA256 "${INSTALLER}" installerSha256)
file(WRITE "${OUTPUT}.tmp"
     "{\"product\": \"ov_ni\", \"version\": \"${VERSION}\", \"sha256\": \"${sha256}\", \"size\": ${size}, \"installer_sha256\": \"${installerSha256}\"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
