# common.mk: the shared test support in tests/common, for the Makefiles of
# the suites, the benches and the demo. Set TESTCOMMON_BUILD (an object
# folder) before including; link $(TESTCOMMON_OBJS). TESTCOMMON_FLAGS adds
# compiler flags (e.g. a sanitizer).

TESTCOMMON       := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
TESTCOMMON_SRCS  := $(wildcard $(TESTCOMMON)/*.cc)
TESTCOMMON_OBJS   = $(patsubst $(TESTCOMMON)/%.cc,$(TESTCOMMON_BUILD)/%.o,$(TESTCOMMON_SRCS))

$(TESTCOMMON_BUILD)/%.o: $(TESTCOMMON)/%.cc
	@mkdir -p $(@D)
	$(CXX) -MMD -MP -O1 -g -std=c++17 -Wall -Wextra $(TESTCOMMON_FLAGS) -c -o $@ $<

-include $(TESTCOMMON_OBJS:.o=.d)
