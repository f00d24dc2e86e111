# make run  - set up, build, start the local backend, open the window
# make test - set up, build, run every suite, print "N passed, N failed"

BUILD_DIR ?= build
export BUILD_DIR
.PHONY: setup web host build run test clean

setup:
	@bash scripts/setup.sh

web: setup
	@bash scripts/build-web.sh

host: web
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) --parallel

build: host

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

clean:
	rm -rf $(BUILD_DIR) dist
