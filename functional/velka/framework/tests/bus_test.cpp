#include "velka/bus.h"
