// The host kit: everything a test needs to drive Wexlon.dll as the host does.
#pragma once

#include "counted_array.h"
#include "failure_catcher.h"
#include "host_window.h"
#include "language_probe.h"
#include "library.h"
#include "records.h"
#include "regional_settings.h"
