// The store's start-up (state, memory check, page stack, work record) and the bookkeeping of
// which store operations are running.
#include "platform/console.h"
#include "store/store.h"
#include "store/store_internal.h"

bool StoreOK = true;
int16_t StoreError = 0;
uint8_t* WorkRec = nullptr;

uint8_t OpDepth = 0;
TextArg OuterOpName("", 0);
TextArg InnerOpName("", 0);

PageSlot PageStack[PageStackSlots];

namespace {

// The blocks are taken once and live until the program ends; static storage serves, since
// the memory check still runs before they are put to use.
uint8_t WorkRecBlock[WorkRecBytes];

}  // namespace

TextArg OpNameStack[OpNameStackSize] = {{"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0},
                                        {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0},
                                        {"", 0}, {"", 0}, {"", 0}, {"", 0}};

void StoreInit() {
  StoreOK = true;
  StoreError = 0;
  OuterOpName = TextArg("", 0);
  InnerOpName = TextArg("", 0);
  OpDepth = 0;

  if (MemAvail() < StoreMemoryNeeded) {
    StoreError = StoreNoMemory;
    StoreFatal("", 0);
  }

  for (PageSlot& slot : PageStack) slot = PageSlot{};  // every slot free and clean
  ResetPageMap();
  ResetPageUseOrder();
  WorkRec = WorkRecBlock;
}
