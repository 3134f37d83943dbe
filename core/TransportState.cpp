#include "core/TransportState.h"

TransportState globalTransport;
