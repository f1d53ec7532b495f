# Entry points for a newcomer on a fresh Debian machine:
#   make check   install what is missing, build, run the whole test suite
#   make demo    a firmware update and the three queries against the simulated scanner
#   make build   install what is missing and build
#   make package the Debian packages qlxkvflash and qlxkvflash-gui, in $(BUILD)
#   make bench   time a firmware update and a read-back against the paced simulator
BUILD ?= build
# The second run of the suite, under AddressSanitizer and UndefinedBehaviorSanitizer. The
# desktop front end is left out of it: its tests would double the time of the check.
SANITIZE_BUILD ?= $(BUILD)-sanitize
JOBS ?= $(shell nproc)
# Tests mostly wait on pseudo-terminals and pauses, so they run wider than the core count.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 3 )))

DEB_PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev libxml2-dev zlib1g-dev libsystemd-dev \
                libhidapi-dev nlohmann-json3-dev \
                qt6-base-dev xvfb xauth man-db dpkg-dev file lintian ansible-core ansible-lint

.PHONY: all deps configure build check check-sanitize demo package bench clean

all: build

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	$(MAKE) check-sanitize

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DQLXKV_SANITIZE=ON -DQLXKV_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

demo: build
	tools/demo/run-demo.sh $(BUILD)

package: build
	cmake --build $(BUILD) --target package

# Not part of check: it measures, it does not judge (bench/run-bench.sh says what).
bench: build
	bench/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
