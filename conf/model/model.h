// The configuration utility's selection model: what the user marks for
// backup while the windows of conf/selection show it. No window lives here;
// wx events and threads do.
//
// selected_files.h   the model `SelectedFiles`: marked paths and files, the
//                    exclusion sets, the state sync and the save
// calculator.h       the size estimate's worker and totals
// churn_operation.h  the estimate's operations, one per selection change
// churn_context.h    what the operations reach as they step: the totals
//                    and the model's exclusion test
// stat_cache.h       the process's one cache of file attributes
// model_events.h     the events the model and its estimate post
//
// Users: the windows of conf/selection, the wizard's pages and the main
// window of conf/app. Thread-safety and the lock order are stated in each
// header.
#pragma once

#include "conf/model/calculator.h"
#include "conf/model/churn_context.h"
#include "conf/model/churn_operation.h"
#include "conf/model/model_events.h"
#include "conf/model/selected_files.h"
#include "conf/model/stat_cache.h"
