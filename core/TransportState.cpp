/*
 * Defines the one process-wide transport copy that the header declares.
 */
#include "core/TransportState.h"

SeqLock<TransportState> globalTransport;
