# Writes what an installer carries as its product, for fleet tools to tell an installed product
# from the one this installer would install without running it: the product's SHA-256 and size.
#   cmake -DPRODUCT=<product file> -DVERSION=<version> -DOUTPUT=<record> -P product_record.cmake
file(SHA256 "${PRODUCT}" sha256)
file(SIZE "${PRODUCT}" size)
file(WRITE "${OUTPUT}.tmp"
     "{\"product\": \"ov_ni\", \"version\": \"${VERSION}\", \"sha256\": \"${sha256}\", \"size\": ${size}}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
