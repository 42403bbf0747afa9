// Files dropped on the page as a person drops them, and what the page is asked without a click.

// Puppeteer's evaluate runs as the user would, so the page counts it as a click. What must happen
// before the page has had one goes through the DevTools protocol's evaluate instead.
export async function quietly(page, expression) {
  page.quiet ??= await page.createCDPSession();
  const { result, exceptionDetails } = await page.quiet.send("Runtime.evaluate",
    { expression, returnByValue: true, awaitPromise: true });
  if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description}`);
  return result.value;
}

export function quietlyUntil(page, what, expression, wait = 120_000) {
  const waiting = (async () => {
    const deadline = Date.now() + wait;
    while (!(await quietly(page, expression))) {
      if (Date.now() > deadline) throw new Error(`${what}: not within ${wait / 1000} s`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  return page.guard ? page.guard(waiting) : waiting;
}

// Drops files (name and bytes) on the element, one after the other, as the page's own script
// would: no click.
export function dropQuietly(page, selector, ...files) {
  const named = files.map(({ name, bytes }) => [name, Buffer.from(bytes).toString("base64")]);
  return quietly(page, `for (const [name, base64] of ${JSON.stringify(named)}) {
    const drop = new DataTransfer();
    drop.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    document.querySelector(${JSON.stringify(selector)})
      .dispatchEvent(new DragEvent("drop", { dataTransfer: drop, bubbles: true }));
  }`);
}

// Drops a file on the element as a person does, dragged in from outside the browser.
export async function dropFile(page, selector, file) {
  const element = `document.querySelector(${JSON.stringify(selector)})`;
  await quietly(page, `${element}.scrollIntoView({ block: "center" })`);
  const box = JSON.parse(await quietly(page, `JSON.stringify(${element}.getBoundingClientRect())`));
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [file], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) {
    await page.quiet.send("Input.dispatchDragEvent", { type, ...at, data });
  }
}

