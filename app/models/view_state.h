#pragma once

// The small derived records that the screens and managers rebuild from, by screen area. None is stored.

#include "models/view_common.h"
#include "models/view_dashboard.h"
#include "models/view_editors.h"
#include "models/view_home.h"
#include "models/view_messages.h"
#include "models/view_proxies.h"
#include "models/view_tuples.h"
