.PHONY: run test build setup

run:
	./scripts/run

test:
	./scripts/test

build:
	./scripts/build

setup:
	./scripts/setup
