// feedback: {email, comment, build, platform, attachment?} → stored in public.feedback
// (the attachment in the private "feedback" bucket); 201 {id}, or {error} with 4xx.
import { createClient } from "npm:@supabase/supabase-js@2";
import { corsHeaders, decodedLength, isBase64, isValidEmail, json, RULES, trimmed } from "../_shared/validation.ts";

Deno.serve(async (req) => {
  if (req.method === "OPTIONS") return new Response("ok", { headers: corsHeaders });
  if (req.method !== "POST") return json(405, { error: "Use POST." });

  const admin = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
    auth: { persistSession: false },
  });
  const token = (req.headers.get("authorization") ?? "").replace(/^Bearer\s+/i, "");
  const { data: caller } = await admin.auth.getUser(token).catch(() => ({ data: null }));

  let body: Record<string, unknown>;
  try {
    body = await req.json();
  } catch {
    return json(400, { error: "The request must be a JSON object." });
  }
  if (!body || typeof body !== "object" || Array.isArray(body)) return json(400, { error: "The request must be a JSON object." });

  const email = trimmed(body.email);
  const comment = trimmed(body.comment);
  const build = typeof body.build === "string" ? body.build : "";
  const platform = typeof body.platform === "string" ? body.platform : "";
  if (!isValidEmail(email)) return json(400, { error: "Enter a valid e-mail address." });
  if (!comment) return json(400, { error: "Add a comment before sending." });
  if (comment.length > RULES.maxCommentLength) return json(400, { error: "The comment is too long." });
  if (build.length > RULES.maxBuildLength) return json(400, { error: "The build text is too long." });
  if (!RULES.platforms.includes(platform)) return json(400, { error: 'platform must be "desktop" or "mobile".' });

  const id = crypto.randomUUID();
  let attachment: { name: string; type: string; path: string } | null = null;
  if (body.attachment != null) {
    const a = body.attachment as Record<string, unknown>;
    if (typeof a !== "object" || typeof a.filename !== "string" || typeof a.base64 !== "string") {
      return json(400, { error: "The attachment needs a filename and base64 content." });
    }
    if (!isBase64(a.base64)) return json(400, { error: "The attachment is not valid base64." });
    if (decodedLength(a.base64) > RULES.maxAttachmentBytes) return json(413, { error: "The attachment is larger than 10 MB." });
    const bytes = Uint8Array.from(atob(a.base64), (c) => c.charCodeAt(0));
    const type = typeof a.contentType === "string" ? a.contentType : "application/octet-stream";
    const path = `${id}/attachment`;
    const { error } = await admin.storage.from("feedback").upload(path, bytes, { contentType: type });
    if (error) return json(500, { error: "Feedback could not be stored." });
    attachment = { name: a.filename.slice(0, RULES.maxFilenameLength), type, path };
  }

  const { error } = await admin.from("feedback").insert({
    id,
    user_id: caller?.user?.id ?? null,
    email,
    comment,
    build,
    platform,
    attachment_name: attachment?.name ?? null,
    attachment_type: attachment?.type ?? null,
    attachment_path: attachment?.path ?? null,
  });
  if (error) return json(500, { error: "Feedback could not be stored." });
  return json(201, { id });
});
