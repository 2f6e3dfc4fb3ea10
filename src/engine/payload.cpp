// The one place that includes the generated payload headers, so they are compiled once.
#include "payload.h"

#include "generated_ov_ni_exe_gz.h"
#include "ov_ni_unzipped_size.h"
#include "components_CDM212364_Setup_exe.h"
