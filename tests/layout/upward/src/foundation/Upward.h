#pragma once

#include "state/AppState.h"
