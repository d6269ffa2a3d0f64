// Validation shared by the hosted functions; the same rules (rules.json) are compiled into
// the local gateway, so both deployments accept and refuse the same requests.
import rules from "./rules.json" with { type: "json" };

export const RULES = rules;
const EMAIL = new RegExp(rules.emailPattern);

export function isValidEmail(value: unknown): value is string {
  return typeof value === "string" && value.length <= rules.maxEmailLength && EMAIL.test(value);
}

export function trimmed(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function isBase64(value: string): boolean {
  return value.length % 4 === 0 && /^[A-Za-z0-9+/]*={0,2}$/.test(value);
}

export function decodedLength(base64: string): number {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return (base64.length / 4) * 3 - padding;
}

export const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "authorization, x-client-info, apikey, content-type",
  "Access-Control-Allow-Methods": "POST, OPTIONS",
};

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...corsHeaders, "Content-Type": "application/json" },
  });
}
