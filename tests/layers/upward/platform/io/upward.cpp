// A file of the io layer that includes the front end above it: the layer check must refuse it.
#include "front/batch.h"
#include "platform/threads/thread_pool.h"
