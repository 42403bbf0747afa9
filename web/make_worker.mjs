// The making of ZAV.COM, away from the page: a tune that packs slowly keeps this worker busy for
// seconds while the page goes on answering. Takes { tune, name } (the tune's bytes and its file's
// name) and answers with what web/zav_maker.mjs's make() gives and the room ZAV.COM has, or
// { ok: false, failed } when the maker itself could not run.
import createZavMake from "./zav_make.mjs";
import { createMaker } from "./zav_maker.mjs";

const maker = createMaker(createZavMake);
maker.catch(() => {});  // told with the first tune

onmessage = async ({ data: { tune, name } }) => {
  try {
    const { make, largestModule } = await maker;
    const made = make(tune, name);
    postMessage({ ...made, largestModule }, made.ok ? [made.program.buffer] : []);
  } catch (error) {
    postMessage({ ok: false, failed: String(error?.message ?? error) });
  }
};
