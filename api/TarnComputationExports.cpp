#include "tarnscope.h"
