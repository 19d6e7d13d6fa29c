# harness.mk: builds the end-to-end harness and the engine's invented
# dataset for programs outside the test suites (the demo, the benchmarks).
# Set TOP (the repository) and BUILD (an object folder) and name the default
# target before including it;
# link $(HARNESS_OBJS) $(HARNESS_LIBS).

E2E      = $(TOP)/tests/e2e
SEARCH   = $(TOP)/search
CXXFLAGS ?= -O1 -g
# Kept apart from CXXFLAGS, which a command line replaces whole.
HARNESS_FLAGS = -std=gnu++17 -Wall -Wextra -pthread

HARNESS_OBJS = $(BUILD)/harness.o $(BUILD)/fixture.o $(SEARCH)/libcinetrove.a
HARNESS_LIBS = -lsqlite3 -lz -lutf8proc -lcurl -pthread

$(BUILD)/harness.o: $(E2E)/harness.cc $(E2E)/harness.h
	@mkdir -p $(BUILD)
	$(CXX) $(HARNESS_FLAGS) $(CXXFLAGS) -DE2E_TOP='"$(abspath $(TOP))"' -DE2E_BENCH='"$(abspath $(E2E))"' -c -o $@ $<

$(BUILD)/fixture.o: $(TOP)/tests/search/fixture.cc $(TOP)/tests/search/fixture.h
	@mkdir -p $(BUILD)
	$(CXX) $(HARNESS_FLAGS) $(CXXFLAGS) -I$(SEARCH)/src -c -o $@ $<

$(BUILD)/%.o: %.cc
	@mkdir -p $(BUILD)
	$(CXX) $(HARNESS_FLAGS) $(CXXFLAGS) -c -o $@ $<
