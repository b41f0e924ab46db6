#pragma once

// TavProcessors: selections, processors and the undo history for editing survey data,
// together with the host types they use.

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CDataId.h"
#include "host/CExTime.h"
#include "host/CString.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/FileAccess.h"
#include "host/FileManager.h"
#include "host/ItemSchema.h"
#include "host/NFData.h"
#include "host/Page.h"
#include "host/Point.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "host/WaitCursor.h"

#include "processor/MultiProcessor.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/MultiSelection.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "undo/UndoProcNotificationInfo.h"
#include "undo/UndoRedoProcessing.h"
