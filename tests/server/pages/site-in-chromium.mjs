// The server's web pages as a browser shows them: a fresh zelvora-server with a
// small table and an empty board, driven through headless Chromium.
// Usage: node site-in-chromium.mjs --server PATH [--chromium PATH]
// Exits 77 when Chromium or the test tools from npm are not installed.
import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { constants as os, tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";

const kSkip = 77;
const kDeadlineMs = 60_000;

function option(name) {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
}

function executable(path) {
    try {
        accessSync(path, constants.X_OK);
        return true;
    } catch {
        return false;
    }
}

function findChromium() {
    const given = option("--chromium") ?? process.env.ZELVORA_CHROMIUM;
    if (given)
        return executable(given) ? given : undefined;
    for (const dir of (process.env.PATH ?? "").split(delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            if (dir && executable(join(dir, name)))
                return join(dir, name);
        }
    }
    return undefined;
}

const serverExe = option("--server");
if (!serverExe || !executable(serverExe)) {
    console.error(`site-in-chromium: no server program given (--server), or it cannot run: ${serverExe}`);
    process.exit(2);
}
const chromiumExe = findChromium();
if (!chromiumExe) {
    console.log("site-in-chromium: skipped, no Chromium found (scripts/setup.sh installs it)");
    process.exit(kSkip);
}
let chromium;
try {
    const toolsRequire = createRequire(new URL("../../tools/package.json", import.meta.url));
    ({ chromium } = toolsRequire("playwright-core"));
} catch {
    console.log("site-in-chromium: skipped, playwright-core is not in tests/tools (run scripts/setup.sh)");
    process.exit(kSkip);
}

// A small IPv4-only ipdb file: a JSON header, the binary trie, then the
// records, each a 16-bit length and TAB-separated fields.
function ipdbFile(build, ranges) {
    const nodes = [[null, null]];
    const records = [Buffer.alloc(8)]; // the "no data" slot
    let dataSize = 8;
    for (const [cidr, fields] of ranges) {
        const [address, length] = cidr.split("/");
        const value = address.split(".").reduce((v, octet) => v * 256 + Number(octet), 0);
        const bytes = Buffer.from(fields.join("\t"));
        const record = Buffer.alloc(2 + bytes.length);
        record.writeUInt16BE(bytes.length);
        bytes.copy(record, 2);
        let node = 0;
        for (let depth = 0; depth < Number(length); ++depth) {
            const bit = Math.floor(value / 2 ** (31 - depth)) % 2;
            if (depth + 1 === Number(length)) {
                nodes[node][bit] = { record: dataSize };
            } else {
                if (nodes[node][bit] === null) {
                    nodes[node][bit] = nodes.length;
                    nodes.push([null, null]);
                }
                node = nodes[node][bit];
            }
        }
        records.push(record);
        dataSize += record.length;
    }
    const trie = Buffer.alloc(nodes.length * 8);
    nodes.forEach((children, i) => {
        children.forEach((child, bit) => {
            let ref = child; // an inner node
            if (child === null)
                ref = nodes.length;
            else if (typeof child === "object")
                ref = nodes.length + child.record;
            trie.writeUInt32BE(ref, i * 8 + bit * 4);
        });
    });
    const body = Buffer.concat([trie, ...records]);
    const meta = Buffer.from(
        JSON.stringify({
            build,
            ip_version: 1,
            languages: { CN: 0 },
            fields: ["country_name", "region_name", "city_name", "district_name", "owner_domain",
                     "isp_domain", "country_code", "continent_code"],
            node_count: nodes.length,
            total_size: body.length,
        }),
    );
    const length = Buffer.alloc(4);
    length.writeUInt32BE(meta.length);
    return Buffer.concat([length, meta, body]);
}

function run(args) {
    return new Promise((resolve, reject) => {
        const child = spawn(args[0], args.slice(1), { stdio: ["ignore", "pipe", "pipe"] });
        let output = "";
        child.stdout.on("data", (d) => (output += d));
        child.stderr.on("data", (d) => (output += d));
        child.on("error", reject);
        child.on("close", (code) => resolve({ code, output }));
    });
}

// The server and the folder with its files, gone whatever way this script ends.
const dir = mkdtempSync(join(tmpdir(), "zelvora-pages-"));
let server;
let serverLog = "";
let serverExit;
function killServer() {
    if (server && server.exitCode === null && server.signalCode === null)
        server.kill("SIGKILL");
}
process.on("exit", () => {
    killServer();
    rmSync(dir, { recursive: true, force: true });
});
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
        killServer();
        process.exit(128 + os.signals[signal]);
    });
}

function startServer(db) {
    return new Promise((resolve, reject) => {
        server = spawn(serverExe, ["--db", db, "--listen", "127.0.0.1:0", "--threads", "2"], {
            stdio: ["ignore", "ignore", "pipe"],
        });
        serverExit = new Promise((done) => server.on("exit", (code, signal) => done({ code, signal })));
        server.on("error", reject);
        server.stderr.setEncoding("utf8");
        server.stderr.on("data", (text) => {
            serverLog += text;
            const found = serverLog.match(/listening on 127\.0\.0\.1:(\d+)/);
            if (found)
                resolve(Number(found[1]));
        });
        serverExit.then(({ code, signal }) =>
            reject(new Error(`the server ended before it listened (${code ?? signal}):\n${serverLog}`)));
    });
}

// Stops the server as its operator would and wants a clean exit: nothing the
// browser sent may have crashed it or left a sanitizer report.
async function stopServer() {
    if (!server || server.exitCode !== null || server.signalCode !== null)
        return;
    server.kill("SIGTERM");
    const { code, signal } = await serverExit;
    assert.equal(code, 0, `the server ended with ${code ?? signal}:\n${serverLog}`);
    assert.doesNotMatch(serverLog, /AddressSanitizer|LeakSanitizer|runtime error:/, serverLog);
}

const kBuild = 1789565555;
const kRanges = [
    ["1.2.3.0/24", ["中国", "北京", "北京", "", "", "电信", "CN", "AP"]],
    ["8.8.4.0/24", ["美国", "", "", "", "", "AT&T <b>移动</b>", "US", "NA"]],
];
// Enough ranges that the count needs a thousands separator.
for (let i = 0; i < 600; ++i)
    kRanges.push([`20.${i >> 7}.${(i & 127) * 2}.0/24`, ["测试", "", "", "", "", "", "CN", "AP"]]);

let browser;
let context;
let root;
const consoleErrors = [];
const dialogs = [];

const watchdog = setTimeout(() => {
    console.error(`site-in-chromium: not done after ${kDeadlineMs / 1000} s; server output:\n${serverLog}`);
    killServer();
    process.exit(1);
}, kDeadlineMs);
watchdog.unref();

before(async () => {
    writeFileSync(join(dir, "small.ipdb"), ipdbFile(kBuild, kRanges));
    const imported = await run([serverExe, "import", join(dir, "small.ipdb"), "--db", join(dir, "z.db")]);
    assert.equal(imported.code, 0, imported.output);
    root = `http://127.0.0.1:${await startServer(join(dir, "z.db"))}`;

    browser = await chromium.launch({
        executablePath: chromiumExe,
        args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions"],
        timeout: 20_000,
    });
    context = await browser.newContext({ locale: "zh-CN" });
    context.setDefaultTimeout(10_000);
    context.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warning")
            consoleErrors.push(`${message.type()}: ${message.text()} (${message.location().url})`);
    });
    context.on("weberror", (error) => consoleErrors.push(`page error: ${error.error().message}`));
    context.on("dialog", (dialog) => {
        dialogs.push(dialog.message());
        dialog.dismiss().catch(() => {});
    });
});

after(async () => {
    try {
        await browser?.close();
    } finally {
        await stopServer();
    }
});

// What the browser refused or reported about the pages so far. None is
// expected but the status of a page that refused a form, and of the icon the
// site has not.
function takeConsoleErrors() {
    const expected = /status of (4\d\d .*\/(lookup\?|MessBoard\.asp)|404 .*\/favicon\.ico)[^/]*$/;
    return consoleErrors.splice(0).filter((e) => !expected.test(e));
}

async function newPage() {
    const page = await context.newPage();
    takeConsoleErrors();
    return page;
}

// Clicks a form's button and waits for the page the browser ends up on,
// after any redirects.
async function submit(page, form) {
    const landed = page.waitForResponse((r) => r.request().isNavigationRequest()
        && r.frame() === page.mainFrame() && (r.status() < 300 || r.status() >= 400));
    await page.click(`${form} button[type=submit]`);
    const response = await landed;
    await page.waitForLoadState("load");
    return response;
}

const text = (page, selector) => page.locator(selector).textContent();
const computed = (page, selector, property) =>
    page.locator(selector).first().evaluate((e, p) => getComputedStyle(e).getPropertyValue(p), property);

describe("the site in Chromium", () => {
    it("shows the home page with the table's facts, styled, with nothing refused", async () => {
        const health = await (await fetch(`${root}/healthz`)).json();
        const page = await newPage();
        const response = await page.goto(`${root}/`);
        assert.equal(response.status(), 200);
        assert.equal(await page.evaluate(() => document.characterSet), "UTF-8");
        assert.match(await page.title(), /IP查询服务器$/);

        assert.ok(health.rows > 1000, `only ${health.rows} ranges`);
        const facts = await page.locator("dl.facts dd").allTextContents();
        const date = new Date(kBuild * 1000).toISOString().slice(0, 10);
        assert.deepEqual(facts, [date, `${health.rows.toLocaleString("en-US")} 段`]);

        // The style sheet is loaded despite the page's policy and the
        // nosniff header, and applies.
        assert.equal(await computed(page, "header", "border-bottom-color"), "rgb(42, 93, 159)");
        assert.equal(await computed(page, "header", "border-bottom-width"), "2px");
        assert.equal(await computed(page, "body", "max-width"), "736px");
        assert.equal(await page.evaluate(() => document.styleSheets.length), 1);
        assert.deepEqual(takeConsoleErrors(), []);
        await page.close();
    });

    it("answers the lookup form on a page of its own", async () => {
        const page = await newPage();
        const cases = [
            { typed: "1.2.3.4", address: "1.2.3.4", range: "1.2.3.0 - 1.2.3.255", zone1: "中国 北京",
              zone2: "电信" },
            { typed: "  008.8.4.200 ", address: "8.8.4.200", range: "8.8.4.0 - 8.8.4.255", zone1: "美国",
              zone2: "AT&T <b>移动</b>" },
            // Between the file's ranges: a range of its own, with no places.
            { typed: "9.9.9.9", address: "9.9.9.9", range: "8.8.5.0 - 19.255.255.255", zone1: "（无）",
              zone2: "（无）" },
        ];
        for (const c of cases) {
            await page.goto(`${root}/`);
            await page.fill("form.lookup input[name=ip]", c.typed);
            const response = await submit(page, "form.lookup");
            const url = new URL(page.url());
            assert.equal(url.pathname, "/lookup", c.typed);
            assert.equal(url.searchParams.get("ip"), c.typed);
            assert.equal(response.status(), 200, c.typed);
            assert.equal(await text(page, "h1"), `${c.address} 的查询结果`);
            assert.equal(await page.title(), `${c.address} - ${await text(page, "header .site")}`);
            assert.equal(await text(page, "dd.range"), c.range);
            assert.equal(await text(page, "dd.zone1"), c.zone1);
            assert.equal(await text(page, "dd.zone2"), c.zone2);
            assert.equal(await page.locator("dl.facts dd *").count(), 0, "markup from the table was parsed");
            // The form below the answer asks again, with the address in it.
            assert.equal(await page.inputValue("form.lookup input[name=ip]"), c.address);
            assert.deepEqual(takeConsoleErrors(), [], c.typed);
        }
        await page.close();
    });

    it("shows why an address is refused, with what was typed kept", async () => {
        const page = await newPage();
        for (const typed of ["1.2.3", "1.2.3.256", '<b>1.2.3.4</b>"']) {
            await page.goto(`${root}/`);
            await page.fill("form.lookup input[name=ip]", typed);
            const response = await submit(page, "form.lookup");
            assert.equal(response.status(), 400, typed);
            assert.equal(new URL(page.url()).pathname, "/lookup");
            const reason = await text(page, ".error");
            assert.ok(reason.trim().startsWith(`“${typed}” 不是 IPv4 地址。`), reason);
            assert.equal(await page.locator(".error b").count(), 0, typed);
            assert.equal(await page.inputValue("form.lookup input[name=ip]"), typed);
            assert.equal(await computed(page, ".error", "background-color"), "rgb(253, 236, 236)");
            assert.deepEqual(takeConsoleErrors(), [], typed);
        }
        await page.close();
    });

    it("posts to the board, lands on the list and does not post again on reload", async () => {
        const page = await newPage();
        await page.goto(`${root}/`);
        await page.click("main a[href='/MessBoard.asp']");
        await page.waitForURL(`${root}/MessBoard.asp`);
        assert.match(await text(page, "p.none"), /还没有留言/);

        const posted = [
            { name: "  张三 ", text: "第一行\n第二行", shownName: "张三" },
            { name: "Li Si", text: "  数据版本很新。 ", shownText: "数据版本很新。" },
        ];
        for (const p of posted) {
            await page.fill("form.post input[name=name]", p.name);
            await page.fill("form.post textarea[name=text]", p.text);
            const response = await submit(page, "form.post");
            assert.equal(response.status(), 200);
            assert.equal(response.request().method(), "GET");
            const from = response.request().redirectedFrom();
            assert.equal(from?.method(), "POST", "the list was not reached by a redirect from the post");
            assert.equal((await from.response()).status(), 303);
            assert.equal(page.url(), `${root}/MessBoard.asp`);
            // A fresh, empty form for the next message.
            assert.equal(await page.inputValue("form.post textarea[name=text]"), "");
        }

        const methods = [];
        const seen = (request) => methods.push(request.method());
        page.on("request", seen);
        await page.reload();
        page.off("request", seen);
        assert.ok(!methods.includes("POST"), `reloading sent ${methods.join(", ")}`);

        assert.match(await text(page, "main h2"), /共 2 条/);
        const items = page.locator("ol.messages > li");
        assert.equal(await items.count(), 2);
        const shown = [...posted].reverse();
        for (const [i, p] of shown.entries()) {
            assert.equal(await items.nth(i).locator("span.name").textContent(), p.shownName ?? p.name);
            assert.equal(await items.nth(i).locator("div.text").textContent(), p.shownText ?? p.text);
        }
        // The line break is kept and shown as one.
        const box = await items.nth(1).locator("div.text").boundingBox();
        const line = parseFloat(await computed(page, "div.text", "line-height"));
        assert.ok(box.height >= 1.9 * line, `two lines take ${box.height}px at ${line}px a line`);
        assert.deepEqual(takeConsoleErrors(), []);
        await page.close();
    });

    it("shows markup posted to the board as text", async () => {
        const page = await newPage();
        await page.goto(`${root}/MessBoard.asp`);
        const markup = "<script>alert(1)</script><img src=x onerror=alert(2)>";
        const name = "<i>访客</i>";
        await page.fill("form.post input[name=name]", name);
        await page.fill("form.post textarea[name=text]", markup);
        await submit(page, "form.post");

        const newest = page.locator("ol.messages > li").first();
        assert.equal(await newest.locator("div.text").textContent(), markup);
        assert.equal(await newest.locator("span.name").textContent(), name);
        assert.equal(await page.locator("ol.messages script, ol.messages img, ol.messages i").count(), 0);
        assert.equal(await page.evaluate(() => document.scripts.length), 0);
        await page.reload();

        // A refused post comes back in the form as it was typed, closing
        // tags and the leading line break included.
        const draft = "\n</textarea><b>粗体</b>";
        await page.fill("form.post input[name=name]", "   ");
        await page.fill("form.post textarea[name=text]", draft);
        assert.equal((await submit(page, "form.post")).status(), 400);
        assert.match(await text(page, ".error"), /请填写称呼/);
        assert.equal(await page.inputValue("form.post textarea[name=text]"), draft);
        assert.equal(await page.locator("form.post b").count(), 0);

        assert.deepEqual(dialogs, []);
        assert.deepEqual(takeConsoleErrors(), []);
        await page.close();
    });

    it("refuses a post from a form on another site", async () => {
        // A page of another origin, served by the browser itself, with a form
        // aimed at the board and carrying a token the board gave out.
        const board = await (await fetch(`${root}/MessBoard.asp`)).text();
        const token = board.match(/name="token" value="([^"]+)"/)[1];
        const page = await newPage();
        await page.route("http://elsewhere.test/**", (route) =>
            route.fulfill({
                contentType: "text/html; charset=utf-8",
                body: `<form class="post" method="post" action="${root}/MessBoard.asp">
                       <input name="token" value="${token}"><input name="name" value="别人">
                       <input name="text" value="替您留言"><button type="submit">go</button></form>`,
            }));
        await page.goto("http://elsewhere.test/");
        const refused = page.waitForResponse((r) => r.request().method() === "POST");
        await page.click("form.post button[type=submit]");
        assert.equal((await refused).status(), 403);
        await page.waitForLoadState("load");
        assert.match(await text(page, ".error"), /只接受从本站留言板发表的留言/);

        const list = await (await fetch(`${root}/MessBoard.asp`)).text();
        assert.doesNotMatch(list, /替您留言/);
        await page.close();
    });
});
