# harness.mk: builds the end-to-end harness, the shared test support and the
# engine's invented dataset for programs outside the test suites (the demo,
# the benchmarks). Set TOP (the repository) and BUILD (an object folder) and
# name the default target before including it;
# link $(HARNESS_OBJS) $(HARNESS_LIBS).

E2E      = $(TOP)/tests/e2e
SEARCH   = $(TOP)/search
CXXFLAGS ?= -O1 -g
# Kept apart from CXXFLAGS, which a command line replaces whole.
HARNESS_FLAGS = -std=gnu++17 -Wall -Wextra -pthread
TESTCOMMON_BUILD = $(BUILD)/common
include $(TOP)/tests/common/common.mk

HARNESS_PIECES = vdr_process svdrp osd_record fake_script fixtures
HARNESS_OBJS = $(patsubst %,$(BUILD)/e2e/%.o,$(HARNESS_PIECES)) $(BUILD)/fixture.o $(TESTCOMMON_OBJS) $(SEARCH)/libcinetrove.a
HARNESS_LIBS = -lsqlite3 -lz -lutf8proc -lcurl -pthread

$(BUILD)/e2e/%.o: $(E2E)/%.cc
	@mkdir -p $(@D)
	$(CXX) -MMD -MP $(HARNESS_FLAGS) $(CXXFLAGS) -I$(TESTCOMMON) -DE2E_TOP='"$(abspath $(TOP))"' -DE2E_BENCH='"$(abspath $(E2E))"' -c -o $@ $<

$(BUILD)/fixture.o: $(TOP)/tests/search/fixture.cc $(TOP)/tests/search/fixture.h
	@mkdir -p $(BUILD)
	$(CXX) -MMD -MP $(HARNESS_FLAGS) $(CXXFLAGS) -I$(SEARCH)/src -I$(TESTCOMMON) -c -o $@ $<

$(BUILD)/%.o: %.cc
	@mkdir -p $(BUILD)
	$(CXX) -MMD -MP $(HARNESS_FLAGS) $(CXXFLAGS) -I$(TESTCOMMON) -c -o $@ $<

-include $(wildcard $(BUILD)/*.d $(BUILD)/e2e/*.d)
