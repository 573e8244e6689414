// Tell React that tests drive it through act(), so renders and effects are
// flushed before assertions run.
declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

export {};
