// The structural reader: reads a chat page that no layout of its site's adapter knows, from
// what every chat page has in common. Publishes Murmuro.structure.
//
// The turns are the blocks of the chat: where the page marks speakers (words such as "user" or
// "assistant" in attribute values, attribute names, custom tag names or class names), the
// nearest element whose children hold both speakers' marks holds the turns; without such
// marks, the element holding the longest run of alike sibling blocks with text, preferring one
// inside a scrolling element. A block without a mark takes its speaker from a spoken label
// ("You said"), the answer toolbar (feedback and retry buttons, which only answers have),
// alignment (the user's bubbles sit at the right), how its text is written (answers are
// formatted) and, as the last resort, alternation.
(function () {
  'use strict';
  const M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Words that name the user or the assistant, read from attribute values, attribute names,
  // custom tag names and class names (split into words at every non-letter and camelCase hump).
  const USER_WORDS = new Set(['user', 'human', 'query', 'prompt', 'question', 'me', 'you', 'self', 'outgoing']);
  const ASSISTANT_WORDS = new Set([
    'assistant', 'model', 'response', 'bot', 'ai', 'answer', 'reply', 'agent', 'completion', 'incoming', 'llm',
    'chatgpt', 'claude', 'gemini', 'copilot', 'grok', 'deepseek',
  ]);
  // Speakers that are neither: a turn marked for one of them is not read.
  const OTHER_SPEAKERS = new Set(['system', 'tool', 'function', 'developer']);
  // Speaker words that in class names are style rules ("me-1" is a margin, "self-end" a place).
  const NOT_IN_CLASSES = new Set(['me', 'you', 'self']);
  // Words that only say a text is formatted: answers are, the user's own text rarely is.
  const ANSWER_HINTS = new Set(['markdown', 'prose']);
  // Word pairs that name something else ("user-select" is a style).
  const NOT_SPEAKER = new Set(['user select', 'user drag', 'user scalable', 'user avatar', 'user menu', 'user profile']);
  // Attributes whose whole value names the speaker.
  const SPEAKER_ATTR = /(?:role|author|sender|speaker|turn|from|type|kind|source|origin)$/;
  // Attributes never read for marks: addresses, styles, the visible text of controls.
  const UNREAD_ATTRS = new Set(['href', 'src', 'srcset', 'style', 'alt', 'title', 'placeholder', 'value', 'd',
    'aria-label', 'class', 'role', 'content', 'action', 'poster', 'xmlns', 'viewbox']);
  const MAX_ATTR_CHARS = 120;
  // Class attributes longer than this are not read (the longest of the sites' are a few hundred).
  const MAX_CLASS_CHARS = 4000;

  // Spoken labels (aria-label or screen-reader text) that name a turn's speaker.
  const USER_LABEL = /^\s*(?:you said|you wrote|you asked|your message|your prompt|user message|user said|user wrote|user:)/i;
  const ASSISTANT_LABEL = /^\s*(?:[A-Za-z][\w.-]{0,24} (?:said|says|responded|replied|answered|wrote)\b|assistant\b|response\b|answer\b)/i;
  // The start of a user turn that only a screen reader hears.
  const SPOKEN_PREFIX = /^\s*(?:you said|you wrote|you asked)[\s:]*/i;
  // Buttons that only answers carry (feedback, read aloud), those of the user's own turns
  // (edit), and retry, which some sites put on both (then edit tells them apart); read from
  // their label, title or test id.
  const ANSWER_BUTTON = /good response|bad response|thumbs?[ _-]?(?:up|down)|\b(?:dis)?like\b|read aloud|feedback|helpful|rate\b/i;
  const USER_BUTTON = /\bedit\b/i;
  const RETRY_BUTTON = /regenerate|retry|try again/i;
  // Class names that put a bubble at the right.
  const RIGHT_CLASSES = new Set(['items-end', 'justify-end', 'self-end', 'ml-auto', 'ms-auto', 'text-right', 'text-end',
    'float-right', 'flex-row-reverse', 'place-self-end', 'justify-self-end', 'right-align-content']);
  // Class names of a scrolling element, for pages read without their style sheets.
  const SCROLL_CLASSES = /(?:^|\s)(?:overflow-y-auto|overflow-y-scroll|overflow-auto|overflow-scroll|scroll-container|scrollable)(?:\s|$)/;

  // Parts of the page that never hold turns, and are not read for marks.
  const OUTSIDE_TAGS = new Set(['NAV', 'ASIDE', 'HEADER', 'FOOTER', 'FORM', 'SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE',
    'SVG', 'BUTTON', 'TEXTAREA', 'INPUT', 'SELECT', 'IFRAME', 'DIALOG', 'HEAD', 'TITLE', 'MENU']);
  const OUTSIDE_ROLES = new Set(['navigation', 'banner', 'complementary', 'contentinfo', 'dialog', 'alertdialog', 'menu',
    'menubar', 'listbox', 'tooltip', 'toolbar', 'button', 'search', 'tablist', 'separator']);
  // Elements that are a message's content, never a turn of their own.
  const CONTENT_TAGS = new Set(['P', 'LI', 'UL', 'OL', 'DL', 'DT', 'DD', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'TD',
    'TH', 'PRE', 'CODE', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'SPAN', 'A', 'B', 'I', 'EM', 'STRONG',
    'SMALL', 'SUP', 'SUB', 'KBD', 'MARK', 'IMG', 'PICTURE', 'FIGURE', 'FIGCAPTION', 'BR', 'HR', 'LABEL', 'MATH']);
  // Formatted content: an answer holds it, the user's plain text does not.
  const FORMATTED = 'p, ul, ol, pre, table, h1, h2, h3, h4, h5, h6, blockquote';
  // Page furniture inside a turn, removed before its text is read.
  const FURNITURE = ['button', '[role="toolbar"]', '[role="status"]', '[role="separator"]',
    '[role="tooltip"]', '[aria-hidden="true"]', '[hidden]', '.sr-only', '.visually-hidden', 'svg', 'textarea', 'input',
    'select', 'nav', 'form', 'style', 'script', 'noscript', 'template'];

  // A line of its own that only dates the turns after it ("Today", "3 May", "Yesterday 14:02").
  const DATE_LINE = /^(?:today|yesterday|(?:last|previous) \d+ days|(?:mon|tues|wednes|thurs|fri|satur|sun)day|\d{1,2}[./-]\d{1,2}(?:[./-]\d{2,4})?|(?:\d{1,2} )?(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*(?: \d{1,2})?(?:,? \d{4})?)(?:,? \d{1,2}:\d{2}(?: ?[ap]m)?)?$/i;
  const DATE_LINE_MAX = 40;
  // A speaker's heading or label is at most this long.
  const LABEL_MAX = 40;
  // A button holding more text than this is a card that shows a message.
  const CARD_TEXT_MIN = 80;
  // A run of alike blocks counts as the chat only when it holds this share of the page's text.
  const RUN_COVER_MIN = 0.3;
  // A block whose text is mostly links is a list of chats or sources, not a turn.
  const LINK_SHARE_MAX = 0.5;
  // A marked element inside a turn is the turn's body when it holds this share of its text.
  const BODY_SHARE = 0.5;
  // Below this share of the marked text, a speaker's marks beside a larger part are furniture
  // (a header, a model name) and the larger part is descended into.
  const MINOR_SHARE = 0.1;

  const USER = 'user';
  const ASSISTANT = 'assistant';

  function dom() {
    return M.dom;
  }

  const HUMP = /([a-z])([A-Z])/g;
  const SEPARATORS = /[^a-z0-9]+/;
  const DIGIT = /[0-9]/;

  // The words of a name or value; a word with digits in it is part of an id ("1ai2mmg").
  function wordsOf(s) {
    if (!s || s.length > MAX_ATTR_CHARS) return [];
    return s.replace(HUMP, '$1 $2').toLowerCase().split(SEPARATORS).map((w) => (DIGIT.test(w) ? '' : w));
  }

  // USER, ASSISTANT or null: the speaker that the words name, when they name one only.
  function speakerOf(words) {
    let user = false;
    let assistant = false;
    for (let i = 0; i < words.length; i++) {
      const w = words[i];
      if (USER_WORDS.has(w) && !NOT_SPEAKER.has(w + ' ' + (words[i + 1] || ''))) user = true;
      else if (ASSISTANT_WORDS.has(w)) assistant = true;
    }
    if (user === assistant) return null;
    return user ? USER : ASSISTANT;
  }

  // The element's class attribute; an empty one when it is longer than any site writes, so a
  // hostile page cannot make every look at it slow.
  function classOf(el) {
    const cls = typeof el.className === 'string' ? el.className : el.getAttribute('class') || '';
    return cls.length > MAX_CLASS_CHARS ? '' : cls;
  }

  // A class name that is a style rule (Tailwind's arbitrary values and variants) says nothing.
  function classWords(el) {
    const cls = classOf(el);
    const out = [];
    for (const name of cls.split(/\s+/)) {
      if (name === '' || name.length > 60 || /[[\]():&=]/.test(name)) continue;
      for (const w of wordsOf(name)) out.push(NOT_IN_CLASSES.has(w) ? '' : w);
      out.push('');
    }
    return out;
  }

  // The speaker an element's own mark names, from its most telling source: an attribute whose
  // whole value is a speaker, other attribute values, attribute names, the tag name, classes.
  function markOf(el) {
    const attrs = el.attributes;
    let values = [];
    let names = [];
    for (let i = 0; i < attrs.length; i++) {
      const name = attrs[i].name.toLowerCase();
      if (UNREAD_ATTRS.has(name) || name.charCodeAt(0) === 95 /* _ngcontent and the like */) continue;
      const value = attrs[i].value;
      if (SPEAKER_ATTR.test(name) && name !== 'role') {
        const whole = speakerOf([value.toLowerCase()]);
        if (whole) return whole;
      }
      if (name.startsWith('data-') || name === 'id' || name === 'aria-labelledby' || name === 'aria-describedby' ||
          name === 'name') {
        values = values.concat(wordsOf(value), ['']);
      }
      if (name.startsWith('data-')) names = names.concat(wordsOf(name.slice(5)), ['']);
    }
    const tag = el.localName;
    const sources = [values, names, tag.indexOf('-') > 0 ? wordsOf(tag) : [], classWords(el)];
    for (const words of sources) {
      const s = speakerOf(words);
      if (s) return s;
    }
    return null;
  }

  // A button with a long text, or with paragraphs, is a card that shows a message (a pasted
  // text), not a control.
  function isCard(el) {
    return el.tagName.toUpperCase() === 'BUTTON' && (el.querySelector('p') !== null ||
      el.textContent.trim().length > CARD_TEXT_MIN);
  }

  // Whether a speaker attribute names a speaker other than the two (a system prompt, a tool).
  function otherSpeaker(el) {
    const attrs = el.attributes;
    for (let i = 0; i < attrs.length; i++) {
      const name = attrs[i].name.toLowerCase();
      if (name !== 'role' && SPEAKER_ATTR.test(name) && OTHER_SPEAKERS.has(attrs[i].value.toLowerCase())) return true;
    }
    return false;
  }

  function isOutside(el) {
    if (OUTSIDE_TAGS.has(el.tagName.toUpperCase())) return !isCard(el);
    if (otherSpeaker(el)) return true;
    const role = el.getAttribute('role');
    if (role && OUTSIDE_ROLES.has(role)) return true;
    return el.getAttribute('aria-hidden') === 'true' || el.hasAttribute('hidden') ||
      el.getAttribute('contenteditable') === 'true';
  }

  // Where the user types: the block around it is never a turn.
  function isComposer(el) {
    const tag = el.tagName.toUpperCase();
    return tag === 'FORM' || tag === 'TEXTAREA' || el.getAttribute('contenteditable') === 'true';
  }

  // One walk over the page: for every element read, its text length, the part of it inside
  // links, its own mark, and how much of its text is marked for each speaker (outermost marks
  // only). Elements outside the chat (see OUTSIDE_TAGS) are left out with everything inside them.
  function survey(root) {
    const info = new Map();
    const order = [];
    const stack = [root];
    while (stack.length > 0) {
      const el = stack.pop();
      const rec = {
        el, len: 0, linkLen: 0, mark: null, user: 0, assistant: 0, kids: [], composer: false, blockUser: false,
        blockAssistant: false, turn: false, inTurn: false, marks: 0,
      };
      info.set(el, rec);
      order.push(rec);
      for (let c = el.lastElementChild; c; c = c.previousElementSibling) {
        if (!isOutside(c)) stack.push(c);
        else if (isComposer(c)) rec.composer = true;
      }
    }
    // Children come after their parents in `order`: add up from the end.
    for (let i = order.length - 1; i >= 0; i--) {
      const rec = order[i];
      const el = rec.el;
      for (let n = el.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 3) {
          rec.len += n.data.trim().length;
          continue;
        }
        const kid = n.nodeType === 1 ? info.get(n) : undefined;
        if (kid === undefined) continue;
        rec.len += kid.len;
        rec.linkLen += kid.linkLen;
        rec.user += kid.user;
        rec.assistant += kid.assistant;
        rec.marks += kid.marks;
        if (kid.blockUser) rec.blockUser = true;
        if (kid.blockAssistant) rec.blockAssistant = true;
        if (kid.composer) rec.composer = true;
        rec.kids.push(kid);
      }
      const tag = el.tagName.toUpperCase();
      // A picture counts as a little text, so a turn that is only a picture is still a turn.
      if (tag === 'IMG') rec.len = 1;
      if (tag === 'A') rec.linkLen = rec.len;
      if (rec.len > 0 && el !== root) {
        rec.mark = markOf(el);
        // An element's own mark stands for its whole text, unless a block inside it is marked
        // for the other speaker: then it holds turns rather than being one, or its mark is a
        // stray word. Marks on message content (a chip in a paragraph) do not count.
        if (rec.mark !== null && !(rec.mark === USER ? rec.blockAssistant : rec.blockUser)) {
          rec.turn = true;
          rec.marks = 1;
          rec.user = rec.mark === USER ? rec.len : 0;
          rec.assistant = rec.mark === ASSISTANT ? rec.len : 0;
          if (!CONTENT_TAGS.has(el.tagName.toUpperCase())) {
            if (rec.mark === USER) rec.blockUser = true;
            else rec.blockAssistant = true;
          }
        }
      }
    }
    // Whether an element lies inside a turn that its own mark names: its blocks are parts of
    // one message, never the chat.
    for (const rec of order) for (const kid of rec.kids) kid.inTurn = rec.inTurn || rec.turn;
    return info;
  }

  function speakersBelow(rec) {
    if (rec.user > 0 && rec.assistant > 0) return 'both';
    if (rec.user > 0) return USER;
    if (rec.assistant > 0) return ASSISTANT;
    return null;
  }

  function hasMarks(rec) {
    return rec.user > 0 || rec.assistant > 0;
  }

  // --- Pages that mark both speakers -----------------------------------------------------------

  // The turns of an element in which both speakers are marked: each child with the marks of
  // one speaker is a turn, a child with both (an exchange of question and answer) is split
  // the same way. A child without marks is a turn when it is alike to a marked one (its
  // speaker is found otherwise), else not (date lines, notices).
  function splitMarked(area) {
    const out = [];
    // Without recursion: a page may nest deeper than the engine's stack.
    const stack = [area];
    while (stack.length > 0) {
      const rec = stack.pop();
      if (rec.user > 0 && rec.assistant > 0) {
        const alike = new Set(rec.kids.filter(hasMarks).map((k) => signature(k.el)));
        for (let i = rec.kids.length - 1; i >= 0; i--) {
          const kid = rec.kids[i];
          if (hasMarks(kid) || (isBlock(kid) && alike.has(signature(kid.el)))) stack.push(kid);
        }
      } else {
        out.push({ rec, role: speakersBelow(rec) });
      }
    }
    return out;
  }

  // The nearest element whose children carry the marks of both speakers. Where one child holds
  // both and the others hold a minor share of single marks (a model's name in a header), the
  // turns are inside that child.
  function markedArea(info, root) {
    let rec = info.get(root);
    if (speakersBelow(rec) !== 'both') return null;
    for (;;) {
      const marked = rec.kids.filter(hasMarks);
      const both = marked.filter((k) => speakersBelow(k) === 'both');
      if (both.length !== 1) return rec;
      const major = both[0];
      if (major.user + major.assistant < (rec.user + rec.assistant) * (1 - MINOR_SHARE)) return rec;
      rec = major;
    }
  }

  // --- Other pages -------------------------------------------------------------------------------

  // Alike blocks have the same tag and the same attribute names (values differ from turn to
  // turn; classes, labels and speaker marks differ between the speakers).
  function signature(el) {
    const names = [];
    for (let i = 0; i < el.attributes.length; i++) {
      const name = el.attributes[i].name.toLowerCase();
      if (name === 'class' || name === 'style' || name === 'id' || name.startsWith('aria-') || SPEAKER_ATTR.test(name) ||
          speakerOf(wordsOf(name)) !== null) continue;
      names.push(name);
    }
    return el.tagName + '|' + names.sort().join(' ');
  }

  // A block may be a turn: not message content, with text, mostly not links (a list of chats
  // is), and not around the chat box.
  // A block may be a turn: not message content (unless its own mark makes it a turn, as a
  // question drawn as a heading), with text, mostly not links (a list of chats is), not around
  // the chat box, and not a line that only dates the turns after it.
  function isBlock(rec) {
    return rec.len > 0 && (rec.turn || !CONTENT_TAGS.has(rec.el.tagName.toUpperCase())) &&
      rec.linkLen < rec.len * LINK_SHARE_MAX && !rec.composer && !(rec.len <= DATE_LINE_MAX && DATE_LINE.test(rec.el.textContent.trim()));
  }

  function scrolls(el) {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (SCROLL_CLASSES.test(classOf(e))) return true;
      try {
        const style = getComputedStyle(e);
        if ((style.overflowY === 'auto' || style.overflowY === 'scroll') && e.scrollHeight > e.clientHeight) return true;
      } catch (err) { /* not rendered */ }
    }
    return false;
  }

  // The best run of alike blocks with text under one parent (blocks without text between them
  // do not break a run), or null. Best: one holding marks of a speaker (the other speaker's
  // mark was renamed), then one of two blocks or more, then most text, then inside a
  // scrolling element, then most blocks.
  function bestRun(info, root) {
    // Text in links (lists of chats, of sources) does not count towards the page's text.
    const own = (rec) => rec.len - rec.linkLen;
    const pageLen = own(info.get(root)) || 1;
    const found = [];
    for (const rec of info.values()) {
      if (own(rec) < pageLen * RUN_COVER_MIN || rec.turn || rec.inTurn) continue;
      const blocks = rec.kids.filter(isBlock);
      // A block that the page marks for a speaker belongs to the run whatever its shape.
      let start = 0;
      let shape = null;
      for (let i = 0; i <= blocks.length; i++) {
        if (i < blocks.length) {
          const kind = blocks[i].turn ? null : signature(blocks[i].el);
          if (kind === null || shape === null || kind === shape) {
            if (shape === null) shape = kind;
            continue;
          }
        }
        const run = blocks.slice(start, i);
        shape = i < blocks.length ? signature(blocks[i].el) : null;
        const len = run.reduce((n, b) => n + b.len, 0);
        if (run.reduce((n, b) => n + own(b), 0) >= pageLen * RUN_COVER_MIN) {
          found.push({ parent: rec, blocks: run, len, marked: run.some(hasMarks), scrolls: null });
        }
        start = i;
      }
    }
    // A run inside one block of another holds less text than that run (by the other blocks'
    // text, however short a question), so the list of turns wins over the parts of an answer.
    const rank = (r) => [r.marked ? 1 : 0, r.blocks.length > 1 ? 1 : 0, r.len, r.scrolls ? 1 : 0, r.blocks.length];
    let best = null;
    let bestRank = null;
    for (const r of found) {
      if (r.blocks.length > 1) r.scrolls = scrolls(r.parent.el);
      const k = rank(r);
      if (bestRank === null || later(k, bestRank)) {
        best = r;
        bestRank = k;
      }
    }
    return best;
  }

  function later(a, b) {
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] > b[i];
    return false;
  }

  // --- Speakers of unmarked blocks --------------------------------------------------------------

  function labelOf(el) {
    const spoken = [];
    const own = el.getAttribute('aria-label');
    if (own) spoken.push(own);
    for (const e of el.querySelectorAll('[aria-label]:not(button):not([role="button"]), .sr-only, .visually-hidden')) {
      spoken.push(e.getAttribute('aria-label') || e.textContent || '');
      if (spoken.length > 4) break;
    }
    for (const said of spoken) {
      // A label names its speaker at its start.
      const s = said.slice(0, LABEL_MAX);
      if (USER_LABEL.test(s)) return USER;
      if (ASSISTANT_LABEL.test(s)) return ASSISTANT;
    }
    return null;
  }

  function buttonsOf(el) {
    let answer = false;
    let user = false;
    let retry = false;
    for (const b of el.querySelectorAll('button, [role="button"]')) {
      const said = (b.getAttribute('aria-label') || '') + ' ' + (b.getAttribute('title') || '') + ' ' +
        (b.getAttribute('data-testid') || '');
      if (ANSWER_BUTTON.test(said)) answer = true;
      else if (USER_BUTTON.test(said)) user = true;
      else if (RETRY_BUTTON.test(said)) retry = true;
    }
    if (answer) return ASSISTANT;
    if (user) return USER;
    return retry ? ASSISTANT : null;
  }

  // Whether the block's bubble sits at the right: by its classes (and its ancestors' up to
  // the block), else by where it is drawn within the chat.
  function atRight(el, area) {
    let bubble = el;
    for (let e = el; e; e = e.firstElementChild) {
      for (const name of classOf(e).split(/\s+/)) {
        if (RIGHT_CLASSES.has(name)) return true;
      }
      bubble = e;
      if (e.children.length !== 1) break;
    }
    try {
      const box = bubble.getBoundingClientRect();
      const frame = area.getBoundingClientRect();
      if (box.width === 0 || frame.width === 0) return false;
      return box.left - frame.left > frame.width * 0.2 && frame.right - box.right < (box.left - frame.left) / 2;
    } catch (e) {
      return false;
    }
  }

  function hintOf(el) {
    for (const e of [el].concat(Array.from(el.querySelectorAll('[class]')).slice(0, 200))) {
      for (const w of classWords(e)) if (ANSWER_HINTS.has(w)) return ASSISTANT;
    }
    return null;
  }

  // Fills the unknown speakers of `turns` from one kind of evidence: `judge` gives USER,
  // ASSISTANT or null per turn. With `relative`, a turn the judge says nothing of takes the
  // other speaker, but only when the judge spoke of some turns and not of all.
  function fill(turns, judge, relative) {
    const said = turns.map((t) => (t.role ? null : judge(t)));
    const spoken = said.filter((s) => s !== null);
    if (spoken.length === 0) return;
    const unknown = turns.filter((t) => !t.role).length;
    for (let i = 0; i < turns.length; i++) {
      if (turns[i].role) continue;
      if (said[i] !== null) turns[i].role = said[i];
      else if (relative && spoken.length < unknown) turns[i].role = spoken[0] === USER ? ASSISTANT : USER;
    }
  }

  // The last resort: each unknown turn takes the speaker other than the turn before it; a chat
  // opens with the user.
  function alternate(turns) {
    let byAlternation = false;
    for (let i = 0; i < turns.length; i++) {
      if (turns[i].role) continue;
      byAlternation = true;
      const before = i > 0 ? turns[i - 1].role : null;
      const after = turns.slice(i + 1).find((t) => t.role);
      if (before) turns[i].role = before === USER ? ASSISTANT : USER;
      else if (after) turns[i].role = after.role === USER ? ASSISTANT : USER;
      else turns[i].role = USER;
    }
    return byAlternation;
  }

  // Where the page marks the speakers of most turns, a turn between marked ones takes its
  // speaker from them before how its text is written is looked at.
  function assignSpeakers(turns, area, marked) {
    fill(turns, (t) => labelOf(t.rec.el), false);
    fill(turns, (t) => buttonsOf(t.rec.el), false);
    fill(turns, (t) => (atRight(t.rec.el, area) ? USER : null), true);
    if (!marked) fill(turns, (t) => hintOf(t.rec.el) || (t.rec.el.querySelector(FORMATTED) ? ASSISTANT : null), true);
    return alternate(turns);
  }

  // --- Text --------------------------------------------------------------------------------------

  // Whether an element only names a speaker ("You said:").
  function isLabel(rec) {
    if (rec.len > LABEL_MAX) return false;
    const said = rec.el.textContent.trim();
    return USER_LABEL.test(said) || ASSISTANT_LABEL.test(said);
  }

  // The part of a turn that holds its message: followed down through the children that hold
  // most of its text and most of it marked for the turn's speaker, the first element on that
  // path whose own mark names the speaker (so a speaker heading, an avatar or a toolbar beside
  // it stay out); the whole turn when there is none.
  function bodyOf(rec, role) {
    const mine = (k) => (role === USER ? k.user : k.assistant);
    for (let e = rec; ;) {
      const next = e.kids.find((k) => k.len >= e.len * BODY_SHARE && mine(k) >= k.len * BODY_SHARE && !isLabel(k));
      if (!next) return rec.el;
      if (next.mark === role) return next.el;
      e = next;
    }
  }

  // A copy of the element without its furniture; a card that shows a message stays.
  function strip(el) {
    const copy = el.cloneNode(true);
    for (const sel of FURNITURE) {
      for (const found of copy.querySelectorAll(sel)) if (!isCard(found)) found.remove();
    }
    return copy;
  }

  function turnText(el, role) {
    const d = dom();
    const copy = strip(el);
    // A heading at the start that only names the speaker ("Grok said:") is not part of the
    // message.
    const h = copy.querySelector('h1, h2, h3, h4, h5, h6');
    const said = h ? h.textContent.trim() : '';
    if (said !== '' && said.length <= LABEL_MAX && (USER_LABEL.test(said) || ASSISTANT_LABEL.test(said)) &&
        copy.textContent.trim().startsWith(said)) {
      h.remove();
    }
    if (role === USER) return d.text(copy).replace(SPOKEN_PREFIX, '');
    return d.md(copy);
  }

  // --- Reading -------------------------------------------------------------------------------

  /**
   * Reads the turns of the page by its structure. Returns a list of Page turns (empty when no
   * chat is found) carrying `byAlternation` (some speaker was only guessed from the order),
   * `marked` (every speaker came from the page's own marks) and `blocks` (how many blocks of
   * the page were read; an answer's blocks in a row make one turn).
   */
  function read(doc) {
    const root = doc.body || doc.documentElement;
    if (!root) return finish([], false, false, 0);
    const info = survey(root);
    let turns;
    let area;
    let marked;
    const markedRec = markedArea(info, root);
    if (markedRec !== null) {
      turns = splitMarked(markedRec);
      area = markedRec.el;
      marked = turns.every((t) => t.role !== null);
    } else {
      const best = bestRun(info, root);
      if (!best) return finish([], false, false, 0);
      area = best.parent.el;
      turns = best.blocks.map((rec) => ({ rec, role: speakersBelow(rec) === 'both' ? null : speakersBelow(rec) }));
      // Each block one marked message: a block holding several is a part of the page, not a turn.
      marked = best.blocks.every((rec) => rec.marks === 1);
    }
    const byAlternation = assignSpeakers(turns, area, markedRec !== null);
    const out = [];
    for (const t of turns) {
      const text = turnText(bodyOf(t.rec, t.role), t.role);
      dom().push(out, t.role, text);
    }
    return finish(out, byAlternation, marked, turns.length);
  }

  function finish(turns, byAlternation, marked, blocks) {
    turns.byAlternation = byAlternation;
    turns.marked = marked;
    turns.blocks = blocks;
    return turns;
  }

  M.structure = { read };
})();
